/*
 * Reads the input as a lantern-view demo and as a script; a demo that
 * reads is written back and must read again to the same frames, and a
 * script's frames are laid out.
 */
#include "ViewDemo.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const char *Text = reinterpret_cast<const char *>(Data);
    std::string Error;
    ViewDemo    Demo;
    if (ViewDemo_Parse(Text, Size, &Demo, &Error)) {
        std::string Again = ViewDemo_Format(&Demo);
        ViewDemo    Back;
        if (!ViewDemo_Parse(Again.data(), Again.size(), &Back, &Error) || Back.Frames.size() != Demo.Frames.size() ||
            memcmp(Back.Frames.data(), Demo.Frames.data(), Demo.Frames.size() * sizeof(ViewDemoFrame)) != 0)
            abort();
    }
    std::vector<ViewScriptLine> Lines;
    if (ViewScript_Parse(Text, Size, &Lines, &Error))
        (void)ViewScript_Frames(Lines);
    return 0;
}
