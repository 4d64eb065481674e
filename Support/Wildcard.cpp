/*
 * Wildcard.cpp - '*' and '?' matching with one step of backtracking: a
 * mismatch after a star retries the star one character further on, which
 * is enough because a later star only ever needs to match more.
 */
#include "Support/Wildcard.h"

int Wildcard_Match(const char *Pattern, const char *Name, size_t Length)
{
    const char *End = Name + Length;
    const char *StarPattern = NULL, *StarName = NULL;

    while (Name < End) {
        if (*Pattern == '*') {
            StarPattern = ++Pattern;
            StarName    = Name;
        } else if (*Pattern && (*Pattern == '?' || *Pattern == *Name)) {
            Pattern++;
            Name++;
        } else if (StarPattern) {
            Pattern = StarPattern;
            Name    = ++StarName;
        } else {
            return 0;
        }
    }
    while (*Pattern == '*')
        Pattern++;
    return *Pattern == '\0';
}
