/*
 * Pose.h - the current transform of every bone of one actor instance.
 *
 * A pose is a list of joints, one per body bone, plus the root joint
 * (index -1) that places the whole actor.  Each joint combines a fixed
 * attachment (the bone's rest placement relative to its parent) with a
 * rotation and translation written by motions; world transforms are
 * computed lazily, only for what changed, before anyone reads them.  A pose
 * can be attached to a joint of another pose (a weapon in a hand).
 */
#ifndef LANTERN_ACTOR_POSE_H
#define LANTERN_ACTOR_POSE_H

#include "Actor/Motion.h"
#include "Actor/XFArray.h"
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"

#include <stdint.h>

#define POSE_ROOT           (-1)
/* Attachment rotations this close to no rotation are skipped. */
#define POSE_IDENTITY_TOLERANCE 0.0001f

typedef struct Pose Pose;

Pose *Pose_Create(void);
void  Pose_Destroy(Pose **P);

/* Parent -1 hangs the joint from the root; a null name is the empty name. */
int         Pose_AddJoint(Pose *P, int32_t Parent, const char *Name, const Transform *Attachment,
                          int32_t *Index);
int32_t     Pose_GetJointCount(const Pose *P);
const char *Pose_GetJointName(const Pose *P, int32_t Index);
int32_t     Pose_GetJointParent(const Pose *P, int32_t Index);
int         Pose_FindJoint(const Pose *P, const char *Name, int32_t *Index);
uint32_t    Pose_GetNameChecksum(const Pose *P);

/* World transforms, brought up to date first; index -1 is the root. */
int            Pose_GetJointTransform(Pose *P, int32_t Index, Transform *X);
const XFArray *Pose_GetAllTransforms(Pose *P);

int Pose_GetJointAttachment(const Pose *P, int32_t Index, Transform *X);
int Pose_SetJointAttachment(Pose *P, int32_t Index, const Transform *X);
/* The motion-driven rotation and translation of a joint. */
int Pose_GetJointLocalTransform(const Pose *P, int32_t Index, Transform *X);
int Pose_SetJointLocalTransform(Pose *P, int32_t Index, const Transform *X);

int  Pose_SetScale(Pose *P, const Vec3 *Scale);
void Pose_GetScale(const Pose *P, Vec3 *Scale);

/* Resets the motion parts of every joint but the root: each joint back
   at its attachment, the pose where it was. */
void Pose_ClearMotion(Pose *P);
/* The root's motion parts become X (rotation and translation). */
int  Pose_SetRootTransform(Pose *P, const Transform *X);

int   Pose_Attach(Pose *Slave, int32_t SlaveBone, Pose *Master, int32_t MasterBone, const Transform *Attachment);
void  Pose_Detach(Pose *P);
Pose *Pose_GetMaster(const Pose *P);

/*
 * Applying a motion at a time; X (optional) is applied after the motion's
 * root transform.  SetMotionForJoint poses only the joint and its
 * ancestors (index -1 poses nothing).  Blending moves each reached joint by
 * Amount (0..1) from its current value towards the motion's, after the
 * smooth curve 3a^2 - 2a^3 when Smooth is set.
 */
int Pose_SetMotion(Pose *P, Motion *M, float Time, const Transform *X);
int Pose_SetMotionForJoint(Pose *P, int32_t Joint, Motion *M, float Time, const Transform *X);
int Pose_BlendMotion(Pose *P, Motion *M, float Time, const Transform *X, float Amount, int Smooth);
int Pose_MatchesMotion(const Pose *P, const Motion *M);

/* The "reached" marks the cue steps use for joints an opaque cue covers. */
void Pose_ClearReached(Pose *P);
int  Pose_IsReached(const Pose *P, int32_t Index);
void Pose_SetReached(Pose *P, int32_t Index);

/* How many joint compositions updates have done: a cost meter for tests. */
int64_t Pose_GetComputeCount(const Pose *P);

#endif
