/*
 * QKFrame.h - rotation key lists: quaternion keys in a time-keyed array,
 * interpolated linearly, spherically or by spherical quadrangles (squad),
 * and their text and binary forms.
 *
 * Spherical and squad lists keep neighbouring keys on one hemisphere so
 * that the direct spherical interpolation between them takes the short
 * way; squad keys carry a control quaternion computed from their
 * neighbours.  Both are set up by QKFrame_Prepare after any change.
 */
#ifndef LANTERN_ACTOR_QKFRAME_H
#define LANTERN_ACTOR_QKFRAME_H

#include "Actor/TKArray.h"
#include "Support/Quat.h"
#include "VFile/VFile.h"

#include <stdint.h>

/* Interpolation kinds, as paths keep them. */
#define QKFRAME_LINEAR      3
#define QKFRAME_SPHERICAL   4
#define QKFRAME_SQUAD       5

typedef struct QKFrameKey {
    float Time;
    Quat  Q;
} QKFrameKey;
static_assert(sizeof(QKFrameKey) == 20, "a rotation key is a time and a quaternion");

typedef struct QKFrameSquadKey {
    float Time;
    Quat  Q;
    Quat  Control;
} QKFrameSquadKey;
static_assert(sizeof(QKFrameSquadKey) == 36, "a squad key adds a control quaternion");

int32_t  QKFrame_KeySize(int32_t Kind);         /* 0 for an unknown kind */
TKArray *QKFrame_CreateList(int32_t Kind);
int      QKFrame_Insert(TKArray **Keys, float Time, const Quat *Q, int32_t *Index);
Quat    *QKFrame_Value(TKArray *Keys, int32_t Index);
void     QKFrame_Prepare(TKArray *Keys, int32_t Kind, int Looped);
/* Between keys From and To at the fraction U. */
void     QKFrame_Interpolate(const TKArray *Keys, int32_t Kind, int32_t From, int32_t To, float U,
                             Quat *Out);

/* Kinds in files run 0 linear, 1 spherical, 2 squad. */
int32_t QKFrame_FileKind(int32_t Kind);
int32_t QKFrame_KindFromFile(int32_t FileKind);

/* The key list forms; the keys are written as they are (prepare first). */
int      QKFrame_WriteText(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File);
int      QKFrame_WriteBinary(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File);
/* Lists come back prepared, with their kind and looped flag. */
TKArray *QKFrame_ReadText(VFSFile *File, int32_t *Kind, int *Looped);
TKArray *QKFrame_ReadBinary(VFSFile *File, int32_t *Kind, int *Looped);

#endif
