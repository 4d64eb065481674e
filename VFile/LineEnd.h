/*
 * LineEnd.h - where a line read by a file system ends.
 *
 * The disk and packed systems read a line as a run of bytes up to a
 * carriage return, a line feed or both together, and hand it back ended by
 * one line feed, whichever the file used.
 */
#ifndef LANTERN_VFILE_LINEEND_H
#define LANTERN_VFILE_LINEEND_H

#include <stdint.h>

/*
 * Ends the line at the first line end among the Count bytes of Buffer: the
 * line end becomes a line feed and a terminator follows it, so Buffer must
 * hold Count + 1 bytes.  Answers the bytes the line took from the file,
 * line end included, or 0 when no line end lies within Count.
 * *SplitPair is set when the line end is a carriage return at the very end
 * of Buffer: the byte after it, when it is a line feed, belongs to the line
 * too and the caller adds it.
 */
int32_t LineEnd_Terminate(char *Buffer, int32_t Count, int *SplitPair);

#endif
