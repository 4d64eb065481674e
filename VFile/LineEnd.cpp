/*
 * LineEnd.cpp - ending a line at a carriage return, a line feed or both.
 */
#include "VFile/LineEnd.h"

int32_t LineEnd_Terminate(char *Buffer, int32_t Count, int *SplitPair)
{
    *SplitPair = 0;
    for (int32_t K = 0; K < Count; K++) {
        int32_t Used = K + 1;

        if (Buffer[K] != '\r' && Buffer[K] != '\n')
            continue;
        if (Buffer[K] == '\r') {
            if (K + 1 < Count)
                Used += Buffer[K + 1] == '\n';
            else
                *SplitPair = 1;
        }
        Buffer[K]     = '\n';
        Buffer[K + 1] = '\0';
        return Used;
    }
    return 0;
}
