/*
 * MotionRecord.h - the motion record, shared by the motion's operations
 * and its file forms.
 */
#ifndef LANTERN_ACTOR_MOTIONRECORD_H
#define LANTERN_ACTOR_MOTIONRECORD_H

#include "Actor/Motion.h"
#include "Actor/StrBlock.h"
#include "Actor/TKEvents.h"

typedef struct MotionSub {
    float     TimeScale;
    float     TimeOffset;
    Path     *Blend;        /* X of its translation over local time */
    Transform Base;
    int32_t   HasBase;
    Motion   *Sub;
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
};

#endif
