/*
 * fuzz_bsp_seeds DIR - writes world files made by the level builder into
 * DIR: an empty level, a room, a room with a pillar, water and a door.
 */
#include "LevelMaps.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> maps = {
        WorldSpawn(""),
        SimpleRoom(),
        SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "pillar")),
        SimpleRoom(BoxBrush(64, 64, 0, 128, 128, 16, "*water") + BoxBrush(-16, -16, 0, 16, 16, 16, "{grate"),
                   "{\n\"classname\" \"func_door\"\n" + BoxBrush(-128, 100, 0, -100, 128, 64, "door") + "}\n"),
    };
    WriteBuiltLevels(argv[1], "level", maps);
    VFS_ReleaseRegistry();
    return 0;
}
