/*
 * Motion.h - animations.  A leaf motion holds one path per bone it moves,
 * usually named after the bone, and optional events; a compound motion
 * holds other motions as sub-motions, each with its own time scale and
 * offset, blend curve and optional base transform, and blends them when
 * sampled.  An actor's cue queue is a compound motion.
 *
 * Motions are reference-counted: a compound motion holds a reference to
 * each sub-motion, and a leaf holds one to each of its paths.  Stored as
 * text ("MOTN") or binary ("MTNB"); only leaves are stored.
 */
#ifndef LANTERN_ACTOR_MOTION_H
#define LANTERN_ACTOR_MOTION_H

#include "Actor/Path.h"
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "VFile/VFile.h"

#include <stdint.h>

#define MOTION_EMPTY        0
#define MOTION_COMPOUND     1
#define MOTION_LEAF         2

typedef struct Motion Motion;

Motion *Motion_Create(int MaintainNames);
/* Drops one reference; the last frees the motion.  Nulls the caller's pointer. */
void    Motion_Destroy(Motion **M);
void    Motion_AddRef(Motion *M);
int     Motion_IsValid(const Motion *M);
int32_t Motion_GetKind(const Motion *M);

int         Motion_SetName(Motion *M, const char *Name);     /* null clears it */
const char *Motion_GetName(const Motion *M);
int         Motion_GetMaintainNames(const Motion *M);
int         Motion_DropNames(Motion *M);

/* Leaves. */
int         Motion_AddPath(Motion *M, Path *P, const char *Name, int32_t *Index);
int32_t     Motion_GetPathCount(const Motion *M);
Path       *Motion_GetPath(const Motion *M, int32_t Index);
const char *Motion_GetPathName(const Motion *M, int32_t Index);
Path       *Motion_GetPathByName(const Motion *M, const char *Name);
uint32_t    Motion_GetNameChecksum(const Motion *M);

/* Sampling: 1 when the motion reached a path (or, compound without
   sub-motions, gave the identity); the outputs are untouched otherwise. */
int Motion_SampleByIndex(Motion *M, int32_t Index, float Time, Quat *Rotation, Vec3 *Translation);
int Motion_SampleByName(Motion *M, const char *Name, float Time, Quat *Rotation, Vec3 *Translation);
int Motion_SampleTransformByIndex(Motion *M, int32_t Index, float Time, Transform *X);
int Motion_SampleTransformByName(Motion *M, const char *Name, float Time, Transform *X);
int Motion_GetTimeExtents(const Motion *M, float *Start, float *End);
int Motion_GetRootTransform(Motion *M, float Time, Transform *X);

/* Compound motions.  Local time of a sub-motion = (time - offset) x scale. */
int     Motion_AddSubMotion(Motion *M, Motion *Sub, float TimeScale, float TimeOffset,
                            float BlendStartTime, float BlendStartAmount, float BlendEndTime,
                            float BlendEndAmount, const Transform *Base, int32_t *Index);
int     Motion_RemoveSubMotion(Motion *M, int32_t Index);
int32_t Motion_GetSubMotionCount(const Motion *M);
Motion *Motion_GetSubMotion(const Motion *M, int32_t Index);
Motion *Motion_FindSubMotion(const Motion *M, const char *Name);
float   Motion_GetTimeOffset(const Motion *M, int32_t Index);
int     Motion_SetTimeOffset(Motion *M, int32_t Index, float Offset);
float   Motion_GetTimeScale(const Motion *M, int32_t Index);
int     Motion_SetTimeScale(Motion *M, int32_t Index, float Scale);
float   Motion_GetBlendAmount(Motion *M, int32_t Index, float Time);
Path   *Motion_GetBlendPath(const Motion *M, int32_t Index);
int     Motion_SetBlendPath(Motion *M, int32_t Index, const Path *Blend);
int     Motion_GetBaseTransform(const Motion *M, int32_t Index, Transform *Base);
int     Motion_SetBaseTransform(Motion *M, int32_t Index, const Transform *Base);

/* Events, kept by leaves; a compound motion walks its sub-motions' events. */
int  Motion_InsertEvent(Motion *M, float Time, const char *String);
int  Motion_DeleteEvent(Motion *M, float Time);
int  Motion_GetEventExtents(const Motion *M, float *First, float *Last);
void Motion_SetupEventIterator(Motion *M, float StartTime, float EndTime);
int  Motion_GetNextEvent(Motion *M, float *Time, const char **String);

/* Either form, by its tag. */
Motion *Motion_Read(VFSFile *File);
int     Motion_WriteText(const Motion *M, VFSFile *File);
int     Motion_WriteBinary(const Motion *M, VFSFile *File);

#endif
