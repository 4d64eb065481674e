/*
 * MotionRecord.h - the motion record, shared by the motion's operations
 * and its file forms.
 */
#ifndef LANTERN_ACTOR_MOTIONRECORD_H
#define LANTERN_ACTOR_MOTIONRECORD_H

#include "Actor/Motion.h"
#include "Actor/StrBlock.h"
#include "Actor/TKEvents.h"

/* One cue's walk through a leaf's events: the window in the leaf's
   time, and for a looped leaf the cycles that window reaches. */
typedef struct MotionEventWindow {
    float   Start, End;
    float   Period;         /* a looped leaf's span, else 0 */
    int32_t Cycle, LastCycle;
    int32_t Index;          /* next event of the cycle */
    int32_t Active;
} MotionEventWindow;

typedef struct MotionSub {
    float     TimeScale;
    float     TimeOffset;
    Path     *Blend;        /* X of its translation over local time */
    Transform Base;
    int32_t   HasBase;
    Motion   *Sub;
    MotionEventWindow Window;   /* this cue's own walk through a leaf's events */
} MotionSub;

struct Motion {
    char         *Name;
    int32_t       References;   /* extra owners */
    int32_t       MaintainNames;
    int32_t       Kind;
    int32_t       Count;        /* paths or sub-motions */
    uint32_t      NameChecksum; /* leaves */
    int32_t       CurrentSub;   /* compound event iteration */
    TKEvents     *Events;       /* leaves */
    StrBlock     *Names;        /* leaves that keep names */
    Path        **Paths;        /* leaves */
    MotionSub    *Subs;         /* compound motions */
    const Motion *Self;
    MotionEventWindow Window;   /* a leaf iterated on its own */
};

#endif
