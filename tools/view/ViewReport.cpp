/*
 * ViewReport.cpp - error-log records and the player's position in words.
 */
#include "ViewReport.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

std::string ViewReport_ErrorRecord(int32_t Code, const char *Text)
{
    std::string Head = "error " + std::to_string((int)Code);
    if (!Text)
        return Head;
    // Source is set only when the text starts with a blank; otherwise Blank, Line and Rest stay
    // null and the whole text is told as it is.
    const char *Source = Text[0] == ' ' ? Text + 1 : nullptr;
    const char *Blank  = Source ? strchr(Source, ' ') : nullptr;
    const char *Line   = Blank ? Blank + 1 : nullptr;
    const char *Rest   = Line;
    while (Rest && isdigit((unsigned char)*Rest))
        Rest++;
    if (!Source || Blank == Source || !Line || Rest == Line)
        return Head + ": " + Text;
    std::string Out = Head + " at " + std::string(Source, Blank) + " line " + std::string(Line, Rest);
    while (*Rest == ' ')
        Rest++;
    return *Rest ? Out + ": " + Rest : Out;
}

std::string ViewReport_Where(const Vec3 *Eye, float Yaw)
{
    /* the player's yaw 0 looks down engine -Z, which is map +y */
    long Degrees = lround((double)Yaw * 180.0 / M_PI + 90.0) % 360;
    // The C remainder keeps the sign, so a yaw of -pi gives -90 here, and adding 360 turns it into
    // 270.
    if (Degrees < 0)
        Degrees += 360;
    char Text[160];
    snprintf(Text, sizeof(Text), "At %.0f %.0f %.0f looking %ld degrees (map coordinates)", (double)Eye->X,
             (double)-Eye->Z, (double)Eye->Y, Degrees);
    return Text;
}
