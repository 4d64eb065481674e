/*
 * KeyList.h - what the quaternion and vector key lists' file forms share:
 * the "Keys" line, uniform times stored as a start and a step, and the
 * sized binary record.  Nothing here reports to the error log; the key
 * list modules report with their own source.
 */
#ifndef LANTERN_ACTOR_KEYLIST_H
#define LANTERN_ACTOR_KEYLIST_H

#include "Actor/AnimIO.h"
#include "Actor/TKArray.h"

#include <stdint.h>

#define KEYLIST_SINGLE_AXIS         1       /* flags */
#define KEYLIST_UNIFORM             2
#define KEYLIST_UNIFORM_TOLERANCE   0.0001f
#define KEYLIST_LINE_MAX            256
/* File kind codes run 0 to 2 for both channels. */
#define KEYLIST_FILE_KINDS          3

typedef struct KeyListInfo {
    int32_t Count;
    int32_t Kind;       /* file code */
    int32_t Flags;
    int32_t Looped;
    float   Start, Step;        /* uniform lists */
} KeyListInfo;

/* Count, kind, looped and the uniform flag with its start and step. */
void KeyList_Describe(const TKArray *Keys, int32_t FileKind, int Looped, KeyListInfo *Info);

/* Text: "Keys" and, for uniform lists, the start line. */
int  KeyList_WriteTextHead(VFSFile *File, const KeyListInfo *Info);
int  KeyList_ReadTextHead(VFSFile *File, KeyListInfo *Info);
/* A key line begins with its time unless the list is uniform. */
void KeyList_LineTime(AnimLine *Line, const KeyListInfo *Info, float Time);
int  KeyList_ScanTime(const KeyListInfo *Info, int32_t Index, const char **Cursor, float *Time);

/* Binary: the size, the list word, the count and the times. */
int KeyList_WriteBinaryHead(VFSFile *File, const KeyListInfo *Info, const TKArray *Keys,
                            int32_t ValueBytes);

typedef struct KeyListReader {
    uint8_t *Buffer;
    int32_t  Size;
    int32_t  At;
} KeyListReader;

/* Reads the record whole and its word and count; the reader must be freed. */
int  KeyList_ReadBinaryHead(VFSFile *File, KeyListInfo *Info, KeyListReader *Reader);
/* Bytes the times take. */
int64_t KeyList_TimeBytes(const KeyListInfo *Info);
/* 1 when exactly Bytes are left after the word and count. */
int  KeyList_BinaryFits(const KeyListReader *Reader, int64_t Bytes);
int  KeyList_TakeTimes(KeyListReader *Reader, const KeyListInfo *Info, TKArray *Keys);
int  KeyList_Take(KeyListReader *Reader, void *Out, int32_t Bytes);
void KeyList_FreeReader(KeyListReader *Reader);

#endif
