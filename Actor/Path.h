/*
 * Path.h - how one bone moves over time: a rotation channel of quaternion
 * keys and a translation channel of vector keys, each with its own
 * interpolation, optionally looped.  Motions hold one path per animated
 * bone and share them by reference counting; a compound motion also uses
 * a path as a blend curve (the X of its translation).
 *
 * Tangents, control points and hemisphere alignment are set up by the
 * first sampling after any change.  Sampling keeps a cache of the key
 * interval it used last, so a path must not be sampled from two threads.
 */
#ifndef LANTERN_ACTOR_PATH_H
#define LANTERN_ACTOR_PATH_H

#include "Support/Quat.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "VFile/VFile.h"

#include <stdint.h>

/* Translation codes of Path_Create. */
#define PATH_TRANSLATE_LINEAR         0
#define PATH_TRANSLATE_HERMITE        1
#define PATH_TRANSLATE_HERMITE_ZERO   7
/* Rotation codes of Path_Create. */
#define PATH_ROTATE_LINEAR            0
#define PATH_ROTATE_SPHERICAL         2
#define PATH_ROTATE_SQUAD             3

/* Channels: bits for insertion, deletion and modification; 1 or 2 for
   the operations on one channel. */
#define PATH_ROTATION       1
#define PATH_TRANSLATION    2

typedef struct Path Path;

Path *Path_Create(int32_t TranslationCode, int32_t RotationCode, int Looped);
Path *Path_Copy(const Path *Source);
void  Path_AddRef(Path *P);
/* Drops one reference; the last frees the path.  Nulls the caller's pointer. */
void  Path_Destroy(Path **P);

int     Path_InsertKeyframe(Path *P, uint32_t Channels, float Time, const Transform *X);
int     Path_DeleteKeyframe(Path *P, int32_t Index, uint32_t Channels);
int     Path_GetKeyframe(const Path *P, int32_t Index, int32_t Channel, float *Time, Transform *X);
int     Path_ModifyKeyframe(Path *P, int32_t Index, uint32_t Channels, const Transform *X);
int32_t Path_GetKeyframeCount(const Path *P, int32_t Channel);
int32_t Path_GetKeyframeIndex(const Path *P, int32_t Channel, float Time);

/* 1 only when the translation channel gave the translation. */
int Path_Sample(Path *P, float Time, Quat *Rotation, Vec3 *Translation);
int Path_SampleTransform(Path *P, float Time, Transform *X);
int Path_GetTimeExtents(const Path *P, float *Start, float *End);

int  Path_IsLooped(const Path *P);
/* The interpolation kinds of the two channels (QKFRAME_*, VKFRAME_*). */
void Path_GetKinds(const Path *P, int32_t *TranslationKind, int32_t *RotationKind);

/* Either form: "PATH" text, or the binary path word. */
Path *Path_Read(VFSFile *File);
int   Path_WriteText(Path *P, VFSFile *File);
int   Path_WriteBinary(Path *P, VFSFile *File);

#endif
