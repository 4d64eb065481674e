/*
 * Motions.cpp - the motions chunk: a brush entity's "motion" key names a
 * motion file ("MOTN" text or "MTNB" binary, as the animation tools write
 * them), a regular file in the map's folder or below it, checked with the
 * engine's motion reader; its bytes are embedded whole after the
 * model's "ModelNum" line, where the engine's motion reader reads them.
 */
#include "Level.h"

#include "Actor/Motion.h"
#include "VFile/VFile.h"

#include <stdio.h>
#include <sys/stat.h>

namespace level {

namespace {

/* A motion file is small; anything larger is not one. */
constexpr long MOTION_FILE_MAX = 16L * 1024 * 1024;

/* Only a regular file below the map's folder, and not too large: a key
   naming a device or a pipe would hang the build, one naming any file
   would copy it into the level. */
bool ReadFile(const std::string &dir, const std::string &name, std::vector<uint8_t> &bytes, std::string &why)
{
    if (name[0] == '/' || name.find("..") != std::string::npos || name.find('\\') != std::string::npos) {
        why = "must name a file in the map's folder or below it";
        return false;
    }
    std::string path = dir.empty() ? name : dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        why = "cannot be found";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return false;
    }
    if (st.st_size <= 0 || st.st_size > MOTION_FILE_MAX) {
        why = "is empty or larger than " + std::to_string(MOTION_FILE_MAX / (1024 * 1024)) + " MB";
        return false;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot be read";
        return false;
    }
    bytes.resize((size_t)st.st_size);
    bool ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    if (!ok)
        why = "cannot be read";
    return ok;
}

/* The engine reads the motion from the level with its motion reader,
   which must take exactly these bytes. */
bool ReadsAsMotion(const std::vector<uint8_t> &bytes)
{
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    if (!file)
        return false;
    Motion *m = Motion_Read(file);
    int32_t at = 0;
    bool    whole = m && VFS_Tell(file, &at) && at == (int32_t)bytes.size();
    if (m)
        Motion_Destroy(&m);
    VFS_Close(file);
    return whole;
}

void Line(std::vector<uint8_t> &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

}

bool Level_MotionChunk(Level &level, const LevelOptions &options, std::vector<uint8_t> &chunk, std::string &error)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> motions;
    for (size_t m = 1; m < level.models.size(); m++) {
        const std::string &name = level.map.entities[(size_t)level.models[m].entity].Value("motion");
        if (name.empty())
            continue;
        std::vector<uint8_t> bytes;
        std::string          why;
        if (!ReadFile(options.motionDir, name, bytes, why)) {
            error = "the \"motion\" key of model " + std::to_string(m) + ", \"" + name + "\", " + why;
            return false;
        }
        if (!ReadsAsMotion(bytes)) {
            error = "the \"motion\" key of model " + std::to_string(m) + ", \"" + name +
                    "\", names a file that is not a motion the engine can read";
            return false;
        }
        motions.emplace_back((int)m, std::move(bytes));
    }
    chunk.clear();
    if (motions.empty())
        return true;
    Line(chunk, "Lantern_Motion_File 1\n");
    Line(chunk, "NumMotions " + std::to_string(motions.size()) + "\n");
    for (const auto &m : motions) {
        Line(chunk, "ModelNum " + std::to_string(m.first) + "\n");
        chunk.insert(chunk.end(), m.second.begin(), m.second.end());
    }
    return true;
}

}
