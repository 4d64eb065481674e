/*
 * Text.h - comparing names without regard to case.
 *
 * Case is folded for ASCII letters only.  The C library folds by the
 * process locale, which a game or a toolkit may set from the user's
 * environment, and a locale's own folding need not pair "I" with "i"
 * (Turkish does not): names stored in files must not match differently on
 * different machines.
 */
#ifndef LANTERN_SUPPORT_TEXT_H
#define LANTERN_SUPPORT_TEXT_H

#include <stddef.h>

/* 1 if A and B agree, ASCII case folded, in their first Length characters
   or up to a terminator they share, like strncasecmp(A, B, Length) == 0. */
int Text_EqualNoCase(const char *A, const char *B, size_t Length);

#endif
