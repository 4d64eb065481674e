/*
 * Motions.cpp - the motions chunk: a brush entity's "motion" key names a
 * motion file ("MOTN" text or "MTNB" binary, as the animation tools write
 * them), looked for beside the map; its bytes are embedded whole after the
 * model's "ModelNum" line, where the engine's motion reader reads them.
 */
#include "Level.h"

#include <stdio.h>

namespace level {

namespace {

bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[4096];
    size_t  got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    bool ok = !ferror(f);
    fclose(f);
    return ok && !bytes.empty();
}

void Line(std::vector<uint8_t> &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

}

void Level_MotionChunk(Level &level, const LevelOptions &options, std::vector<uint8_t> &chunk)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> motions;
    for (size_t m = 1; m < level.models.size(); m++) {
        const std::string &name = level.map.entities[(size_t)level.models[m].entity].Value("motion");
        if (name.empty())
            continue;
        std::string path = name[0] == '/' || options.motionDir.empty() ? name : options.motionDir + "/" + name;
        std::vector<uint8_t> bytes;
        if (!ReadFile(path, bytes)) {
            level.warnings.push_back("motion file \"" + path + "\" cannot be read: model " + std::to_string(m) +
                                     " has no motion");
            continue;
        }
        motions.emplace_back((int)m, std::move(bytes));
    }
    chunk.clear();
    if (motions.empty())
        return;
    Line(chunk, "Lantern_Motion_File 1\n");
    Line(chunk, "NumMotions " + std::to_string(motions.size()) + "\n");
    for (const auto &m : motions) {
        Line(chunk, "ModelNum " + std::to_string(m.first) + "\n");
        chunk.insert(chunk.end(), m.second.begin(), m.second.end());
    }
}

}
