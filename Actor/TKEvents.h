/*
 * TKEvents.h - the event list of a motion: strings attached to times
 * (footsteps, sounds, game triggers), asked for every event between two
 * times.
 *
 * The strings live in one text block, NUL-terminated, in the order of
 * their times; each key holds its time and its string's offset there.
 */
#ifndef LANTERN_ACTOR_TKEVENTS_H
#define LANTERN_ACTOR_TKEVENTS_H

#include "Actor/TKArray.h"
#include "VFile/VFile.h"

#include <stdint.h>

/* A text event list holds less text than this. */
#define TKEVENTS_TEXT_MAX   256

typedef struct TKEvents TKEvents;

/* One key: the event's time and the offset of its string. */
typedef struct TKEventKey {
    float   Time;
    int32_t Offset;
} TKEventKey;
static_assert(sizeof(TKEventKey) == 8, "an event key is two 32-bit fields");

TKEvents *TKEvents_Create(void);
void      TKEvents_Destroy(TKEvents **Events);

int TKEvents_Insert(TKEvents *Events, float Time, const char *String);
int TKEvents_Delete(TKEvents *Events, float Time);
int TKEvents_Extents(const TKEvents *Events, float *First, float *Last);
int32_t TKEvents_Count(const TKEvents *Events);
/* The event at Index (0 .. count - 1), in time order. */
int TKEvents_GetEvent(const TKEvents *Events, int32_t Index, float *Time, const char **String);

/* Events from StartTime (less TKARRAY_TIME_EPSILON) to before EndTime. */
void TKEvents_IterStart(TKEvents *Events, float StartTime, float EndTime);
int  TKEvents_IterNext(TKEvents *Events, float *Time, const char **String);

/* Either form, by its tag. */
TKEvents *TKEvents_Read(VFSFile *File);
int       TKEvents_WriteText(const TKEvents *Events, VFSFile *File);
int       TKEvents_WriteBinary(const TKEvents *Events, VFSFile *File);

#endif
