/*
 * ViewFiles.cpp - files named by a path, read through the engine's disk
 * file system: a system on the file's directory, the file in it.
 */
#include "View.h"

#include <string>

VFSFile *View_OpenFile(const char *Path, VFSFile **Directory)
{
    std::string Whole = Path;
    size_t      Slash = Whole.rfind('/');
    std::string Dir = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Whole.substr(0, Slash);
    std::string Name = Slash == std::string::npos ? Whole : Whole.substr(Slash + 1);
    *Directory = VFS_OpenSystem(NULL, VFS_TYPE_DISK, Dir.c_str(), NULL, VFS_MODE_READ | VFS_MODE_DIRECTORY);
    VFSFile *File = *Directory ? VFS_Open(*Directory, Name.c_str(), VFS_MODE_READ) : NULL;
    if (!File && *Directory) {
        VFS_Close(*Directory);
        *Directory = NULL;
    }
    return File;
}

void View_CloseFile(VFSFile *File, VFSFile *Directory)
{
    if (File)
        VFS_Close(File);
    if (Directory)
        VFS_Close(Directory);
}
