/*
 * Text.cpp - ASCII case folding.
 */
#include "Support/Text.h"

int Text_EqualNoCase(const char *A, const char *B, size_t Length)
{
    for (size_t I = 0; I < Length; I++) {
        unsigned char X = (unsigned char)A[I], Y = (unsigned char)B[I];

        if (X == Y) {
            if (X == '\0')
                return 1;
            continue;
        }
        /* Setting bit 5 lowers an ASCII capital; it must then be a letter. */
        X |= 0x20;
        if (X != (Y | 0x20) || X < 'a' || X > 'z')
            return 0;
    }
    return 1;
}
