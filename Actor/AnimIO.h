/*
 * AnimIO.h - the pieces every animation file form is made of: text lines
 * built and parsed the same way whatever locale the process runs in, the
 * version line of the text forms, and little-endian words of the binary
 * forms.
 *
 * The C library's "%f" and "%d" follow the process locale, which a game or
 * a toolkit may set from the user's environment (a decimal comma, say);
 * animation files must read the same on every machine, so numbers are
 * written and read here with the "C" conventions only: a decimal point and
 * ASCII digits.  Floats are written as "%f" writes them (six decimals) and
 * read back to the nearest float, so writing what was read gives the same
 * text again.
 */
#ifndef LANTERN_ACTOR_ANIMIO_H
#define LANTERN_ACTOR_ANIMIO_H

#include "VFile/VFile.h"

#include <stdint.h>

/* The binary forms are memory images of little-endian 32-bit fields. */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file words are little-endian");

/* Version written by the text forms: 0 * 256 + 240. */
#define ANIM_VERSION        240
#define ANIMLINE_MAX        512

/* A text line under construction. */
typedef struct AnimLine {
    char    Text[ANIMLINE_MAX];
    int32_t Length;
    int     Overflow;
} AnimLine;

void AnimLine_Start(AnimLine *Line);
void AnimLine_Text(AnimLine *Line, const char *Text);
void AnimLine_Int(AnimLine *Line, int32_t Value);        /* "%d" */
void AnimLine_Float(AnimLine *Line, float Value);        /* "%f" */
/* Writes the line; 0 when it overflowed or the write failed. */
int  AnimLine_Write(AnimLine *Line, VFSFile *File);
/* "Keyword N\n", the counts and flags of the text forms. */
int  AnimLine_WriteKeywordInt(VFSFile *File, const char *Keyword, int32_t Value);

/* " %X.%.2X\n" with 0 and Version. */
int AnimIO_WriteVersion(VFSFile *File, int32_t Version);
/* Reads a version line into a buffer of BufferSize bytes and parses "%X.%X". */
int AnimIO_ReadVersion(VFSFile *File, int32_t BufferSize, int32_t *Version);

/*
 * Scanners in the manner of sscanf's conversions: each skips white space,
 * parses one number at *Cursor and moves the cursor past it; 0 when no
 * number is there (or an integer does not fit 32 bits).
 */
int AnimScan_Float(const char **Cursor, float *Value);
int AnimScan_Int(const char **Cursor, int32_t *Value);
int AnimScan_Hex(const char **Cursor, int32_t *Value);
/* Count floats in a row; 1 when all were parsed. */
int AnimScan_Floats(const char **Cursor, float *Values, int Count);
/* The text after Keyword when Line begins with it (ASCII case folded), else null. */
const char *AnimScan_Keyword(const char *Line, const char *Keyword);
/* Removes a trailing line feed and a carriage return before it. */
void AnimScan_StripLine(char *Line);

/* Binary words and the room a file has left. */
int AnimIO_ReadInt(VFSFile *File, int32_t *Value);
int AnimIO_WriteInt(VFSFile *File, int32_t Value);
int AnimIO_ReadFloat(VFSFile *File, float *Value);
/* Bytes between the position and the end of the file; 0 when unknown. */
int AnimIO_Remaining(VFSFile *File, int32_t *Left);

#endif
