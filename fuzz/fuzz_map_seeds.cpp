/*
 * fuzz_map_seeds DIR - writes maps made by the tests' writers into DIR: a
 * room, detail and grouped brushes, special textures, a Valve-form face,
 * a layer left out, angles and a byte-order mark.
 */
#include "LevelMaps.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // A 16-unit cube whose six faces are in the Valve form. Each face has a bracketed U axis and V
    // axis, each given as x y z offset, followed by a rotation and two scales.
    const std::string valve = "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                              "( 0 0 16 ) ( 1 0 16 ) ( 0 1 16 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                              "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                              "( 16 0 0 ) ( 16 1 0 ) ( 16 0 1 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                              "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                              "( 0 16 0 ) ( 0 16 1 ) ( 1 16 0 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n}\n";
    // The four maps are: a plain room; a detail pillar beside a group keyed as a layer with its
    // omit-from-export key set to 1; clip, hint and Valve-form brushes; and, after a UTF-8
    // byte-order mark, a light_spot carrying both "mangle" and "angles".
    const std::vector<std::string> maps = {
        SimpleRoom(),
        SimpleRoom("", "{\n\"classname\" \"func_detail\"\n" + BoxBrush(-16, -16, 0, 16, 16, 64, "pillar") + "}\n" +
                           "{\n\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_id\" \"1\"\n"
                           "\"_tb_layer_omit_from_export\" \"1\"\n" + BoxBrush(0, 0, 0, 8, 8, 8) + "}\n"),
        SimpleRoom(BoxBrush(0, -128, 0, 16, 128, 128, "clip") + BoxBrush(32, -128, 0, 40, 128, 128, "hint") + valve),
        "\xEF\xBB\xBF" + SimpleRoom("", PointEntity("light_spot", 0, 0, 64, "\"mangle\" \"90 -45 0\"\n\"angles\" \"10 20 30\"\n")),
    };
    // The files are named map0, map1 and so on. The first one that cannot be opened ends the run
    // with status 1, and the maps written before it stay.
    int number = 0;
    for (const std::string &map : maps) {
        std::string name = std::string(argv[1]) + "/map" + std::to_string(number++);
        FILE       *f = fopen(name.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(map.data(), 1, map.size(), f);
        fclose(f);
    }
    return 0;
}
