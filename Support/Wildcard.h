/*
 * Wildcard.h - matching names against '*' and '?' patterns, as the file
 * finders of every file system do.
 */
#ifndef LANTERN_SUPPORT_WILDCARD_H
#define LANTERN_SUPPORT_WILDCARD_H

#include <stddef.h>

/* 1 if the Length characters of Name match Pattern: '*' matches any run
   of characters, '?' exactly one; case counts. */
int Wildcard_Match(const char *Pattern, const char *Name, size_t Length);

#endif
