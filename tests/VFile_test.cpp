/*
 * The virtual file interface: registry, modes, search lists, forwarding,
 * and the memory system.
 */
#include "VFile/VFile.h"
#include "VFile/MemorySystem.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

TEST(Memory, WritesGrowAndReadBack)
{
    VFSMemoryContext Empty = { nullptr, 0 };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Empty, VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_Write(File, "x", 1), 1);
    VFSMemoryContext Now;
    ASSERT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    EXPECT_EQ(Now.Size, 1);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

} // namespace
