/*
 * Writes the starting corpus of the demo fuzz target into the directory
 * given as the argument: demos written by our own writer and scripts.
 */
#include "ViewDemo.h"

#include <stdio.h>
#include <string>

static void Save(const char *Directory, int Number, const std::string &Bytes)
{
    std::string Name = std::string(Directory) + "/seed" + std::to_string(Number);
    if (FILE *Out = fopen(Name.c_str(), "wb")) {
        fwrite(Bytes.data(), 1, Bytes.size(), Out);
        fclose(Out);
    }
}

int main(int Argc, char **Argv)
{
    if (Argc < 2)
        return 1;
    ViewDemo Demo;
    Demo.Level = "showcase.lbsp";
    for (int I = 0; I < 5; I++)
        Demo.Frames.push_back({ I / 30.0, -576.0f + I, 66, 0.5f * I, -1.57f, 0.1f, (uint32_t)(I % 4) });
    Save(Argv[1], 0, ViewDemo_Format(&Demo));
    Save(Argv[1], 1, "0.2 l\n1.3 w shift\n0.2 e\n# a comment\n1.5\n0.8 left pagedown\n");
    return 0;
}
