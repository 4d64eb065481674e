/*
 * fuzz_world_seeds DIR - writes world files made by the level builder into
 * DIR: a room with typed entities referring to a door model and to each
 * other, and fog lights; and the example "tworooms".
 */
#include "LevelMaps.h"

#include <stdio.h>

static std::string Typedef(const std::string &name, const std::string &fields)
{
    return "{\n\"classname\" \"%typedef%\"\n\"%typename%\" \"" + name + "\"\n" + fields + "}\n";
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string door = "{\n\"classname\" \"func_door\"\n\"%Name%\" \"door1\"\n" + BoxBrush(-128, 100, 0, -100, 128, 64, "door") + "}\n";
    std::string types = Typedef("FogLight", "\"origin\" \"point\"\n\"a\" \"\"\n\"color\" \"color\"\n\"b\" \"\"\n"
                                            "\"volume\" \"float\"\n\"c\" \"\"\n\"radius\" \"float\"\n\"d\" \"\"\n") +
                        Typedef("switch", "\"target\" \"model\"\n\"a\" \"\"\n\"next\" \"switch\"\n\"b\" \"\"\n"
                                          "\"label\" \"string\"\n\"c\" \"\"\n\"n\" \"int\"\n\"d\" \"\"\n");
    std::string ents = PointEntity("FogLight", 0, 0, 64, "\"color\" \"200 100 50\"\n\"volume\" \"0.5\"\n\"radius\" \"48\"\n") +
                       "{\n\"classname\" \"switch\"\n\"%Name%\" \"s1\"\n\"target\" \"door1\"\n\"next\" \"s2\"\n\"label\" \"x\"\n\"n\" \"*3\"\n}\n" +
                       "{\n\"classname\" \"switch\"\n\"%Name%\" \"s2\"\n\"target\" \"door1\"\n\"next\" \"s1\"\n}\n";
    const std::vector<std::string> maps = {
        SimpleRoom(BoxBrush(64, 64, 0, 128, 128, 16, "*water"), door + types + ents),
    };
    WriteBuiltLevels(argv[1], "world", maps);
    VFS_ReleaseRegistry();
    return 0;
}
