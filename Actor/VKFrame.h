/*
 * VKFrame.h - translation key lists: vector keys in a time-keyed array,
 * interpolated linearly or by cubic Hermite curves (with tangents computed
 * from the neighbours, or all zero for an ease in and out at every key),
 * and their text and binary forms.
 */
#ifndef LANTERN_ACTOR_VKFRAME_H
#define LANTERN_ACTOR_VKFRAME_H

#include "Actor/TKArray.h"
#include "Support/Vec3.h"
#include "VFile/VFile.h"

#include <stdint.h>

/* Interpolation kinds, as paths and files keep them. */
#define VKFRAME_LINEAR          0
#define VKFRAME_HERMITE         1
#define VKFRAME_HERMITE_ZERO    2

typedef struct VKFrameKey {
    float Time;
    Vec3  V;
} VKFrameKey;
static_assert(sizeof(VKFrameKey) == 16, "a translation key is a time and a vector");

typedef struct VKFrameHermiteKey {
    float Time;
    Vec3  V;
    Vec3  In;       /* incoming tangent */
    Vec3  Out;      /* outgoing tangent */
} VKFrameHermiteKey;
static_assert(sizeof(VKFrameHermiteKey) == 40, "a hermite key adds two tangents");

int32_t  VKFrame_KeySize(int32_t Kind);         /* 0 for an unknown kind */
TKArray *VKFrame_CreateList(int32_t Kind);
int      VKFrame_Insert(TKArray **Keys, float Time, const Vec3 *V, int32_t *Index);
Vec3    *VKFrame_Value(TKArray *Keys, int32_t Index);
void     VKFrame_Prepare(TKArray *Keys, int32_t Kind, int Looped);
void     VKFrame_Interpolate(const TKArray *Keys, int32_t Kind, int32_t From, int32_t To, float U,
                             Vec3 *Out);

int      VKFrame_WriteText(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File);
int      VKFrame_WriteBinary(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File);
TKArray *VKFrame_ReadText(VFSFile *File, int32_t *Kind, int *Looped);
TKArray *VKFrame_ReadBinary(VFSFile *File, int32_t *Kind, int *Looped);

#endif
