/*
 * Actor.h - skinned, animated models.
 *
 * An actor definition (ActorDef) is the shareable part: one body and a
 * list of motions, stored as an "ACTR" file (a packed system holding
 * "Header", "Body" and a "Motions" directory).  Any number of instances
 * (Actor) are made from a definition; each has its own pose, its queue of
 * cued motions (a compound motion), its boxes and its user data.
 *
 * Bones of an instance are named; a null name means the root.  An unknown
 * name is reported and the operation fails.
 */
#ifndef LANTERN_ACTOR_ACTOR_H
#define LANTERN_ACTOR_ACTOR_H

#include "Actor/Body.h"
#include "Actor/Motion.h"
#include "Actor/Pose.h"
#include "Actor/Puppet.h"
#include "Support/Box3.h"
#include "Support/Transform.h"
#include "VFile/VFile.h"

#include <stdint.h>

#define ACTOR_VERSION       241
#define ACTOR_MOTION_MAX    65535
#define ACTOR_HEADER_SIZE   16
#define ACTOR_ERR_PUPPET    111
#define ACTOR_ERR_RENDER    112

typedef struct ActorDef ActorDef;
typedef struct Actor    Actor;

/* Definitions. */
ActorDef *ActorDef_Create(void);
/* While instances hold it, drops one of their references and answers 0;
   otherwise frees the body, the motions and the definition.  Either way
   the caller's pointer is nulled. */
int       ActorDef_Destroy(ActorDef **Def);
int       ActorDef_IsValid(const ActorDef *Def);
/* The definition takes the body (and destroys the one it replaces);
   refused while instances exist. */
int       ActorDef_SetBody(ActorDef *Def, Body *B);
Body     *ActorDef_GetBody(const ActorDef *Def);
/* The definition takes the caller's reference to the motion. */
int         ActorDef_AddMotion(ActorDef *Def, Motion *M, int32_t *Index);
int32_t     ActorDef_GetMotionCount(const ActorDef *Def);
Motion     *ActorDef_GetMotionByIndex(const ActorDef *Def, int32_t Index);
const char *ActorDef_GetMotionName(const ActorDef *Def, int32_t Index);
Motion     *ActorDef_GetMotionByName(const ActorDef *Def, const char *Name);
int         ActorDef_HasBoneNamed(const ActorDef *Def, const char *Name);
ActorDef   *ActorDef_Read(VFSFile *File);
int         ActorDef_Write(ActorDef *Def, VFSFile *File);

/* Live definitions and instances in the process, for statistics. */
void Actor_GetLiveCounts(int32_t *Definitions, int32_t *Instances);

/* Instances. */
Actor *Actor_Create(ActorDef *Def);
void   Actor_AddRef(Actor *A);
int    Actor_Destroy(Actor **A);
/* Frees the instance and its definition whatever the definition's count:
   for an owner of both. */
int    Actor_DestroyWithDefinition(Actor **A);
ActorDef *Actor_GetDefinition(const Actor *A);
Pose     *Actor_GetPose(const Actor *A);

void  Actor_SetBlendingType(Actor *A, int Smooth);
void *Actor_GetUserData(const Actor *A);
void  Actor_SetUserData(Actor *A, void *Data);

int Actor_ClearPose(Actor *A, const Transform *X);
int Actor_SetPose(Actor *A, Motion *M, float Time, const Transform *X);
int Actor_BlendPose(Actor *A, Motion *M, float Time, const Transform *X, float Amount);

int Actor_GetBoneTransform(Actor *A, const char *Bone, Transform *X);
int Actor_GetBoneTransformByIndex(Actor *A, int32_t Bone, Transform *X);
int Actor_GetBoneAttachment(Actor *A, const char *Bone, Transform *X);
int Actor_SetBoneAttachment(Actor *A, const char *Bone, const Transform *X);

/* The bone's box as one corner and three edge vectors, in world space. */
int Actor_GetBoneBoundingBox(Actor *A, const char *Bone, Vec3 *Corner, Vec3 *DX, Vec3 *DY, Vec3 *DZ);
int Actor_GetBoneExtBox(Actor *A, const char *Bone, Box3 *Box);
int Actor_GetDynamicExtBox(Actor *A, Box3 *Box);
int Actor_SetExtBox(Actor *A, const Box3 *Box, const char *Bone);
int Actor_GetExtBox(Actor *A, Box3 *Box);
int Actor_SetRenderHintBox(Actor *A, const Box3 *Box, const char *Bone);
int Actor_GetRenderHintBox(Actor *A, Box3 *Box, int *Enabled);

int Actor_Attach(Actor *Slave, const char *SlaveBone, Actor *Master, const char *MasterBone,
                 const Transform *X);
int Actor_Detach(Actor *A);
int Actor_SetScale(Actor *A, float SX, float SY, float SZ);

/*
 * Cues: motions queued in a compound motion, each with a time scale, an
 * offset, a blend curve from BlendFrom at TimeIntoMotion to BlendTo a
 * blend time later, and an optional base transform placing the actor.
 * Answers the new cue's index, -1 on failure.
 */
int32_t Actor_CueMotion(Actor *A, Motion *M, float TimeScale, float TimeIntoMotion, float BlendTime,
                        float BlendFrom, float BlendTo, const Transform *X);
int     Actor_RemoveLastCue(Actor *A);
int32_t Actor_GetCueCount(const Actor *A);
int     Actor_NudgeCues(Actor *A, const Transform *X);
int     Actor_StepCues(Actor *A, float Step);
int     Actor_StepCuesForBone(Actor *A, const char *Bone, float Step);
int     Actor_TestStepCues(Actor *A, float Time);
int     Actor_TestStepCuesForBone(Actor *A, const char *Bone, float Time);
int     Actor_GetNextCueEvent(Actor *A, float *Time, const char **String);

/*
 * Drawing: an instance is drawn once it is placed in a world, through its
 * puppet, which keeps the instance's own materials and its lighting,
 * environment and shadow options.  Every operation below but the first
 * fails (error -1) before Actor_AttachToWorld.  Bone names are those of
 * the instance; null is the root.
 */
int Actor_AttachToWorld(Actor *A, World *W);
/* Drops the puppet made for W (its bitmaps are registered with W): for a
   world letting go of an actor that may outlive it.  No effect when the
   actor was last placed in another world. */
void Actor_LeaveWorld(Actor *A, World *W);
int Actor_Render(Actor *A, Engine *E, World *W, Camera *C);
/* Frustum in world space; -1 logged when no bone has a box. */
int Actor_RenderThroughFrustum(Actor *A, Engine *E, World *W, Camera *C, const Frustum *F);

int32_t Actor_GetMaterialCount(const Actor *A);
int     Actor_GetMaterial(const Actor *A, int32_t Index, Bitmap **Bmp, float *Red, float *Green, float *Blue);
/* Registers the bitmap with the world and unregisters the one it replaces. */
int     Actor_SetMaterial(Actor *A, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue);

int Actor_SetLightingOptions(Actor *A, int UseFill, const Vec3 *FillNormal, float FillRed, float FillGreen,
                             float FillBlue, float AmbientRed, float AmbientGreen, float AmbientBlue,
                             int AmbientFromFloor, int32_t MaxDynamicLights, const char *LightingBone,
                             int PerBoneLighting);
/* The lighting bone's name comes back null for the root. */
int Actor_GetLightingOptions(const Actor *A, int *UseFill, Vec3 *FillNormal, float *FillRed, float *FillGreen,
                             float *FillBlue, float *AmbientRed, float *AmbientGreen, float *AmbientBlue,
                             int *AmbientFromFloor, int32_t *MaxDynamicLights, const char **LightingBone,
                             int *PerBoneLighting);
int Actor_SetShadow(Actor *A, int Enabled, float Size, Bitmap *Bmp, const char *Bone);
int Actor_SetStaticLightingOptions(Actor *A, int UseStatic, int Trace, int32_t Reserved);
int Actor_GetStaticLightingOptions(const Actor *A, int *UseStatic, int *Trace, int32_t *Reserved);
int Actor_SetEnvironmentOptions(Actor *A, int Use, int Supercede, float Factor, float EnvFactor,
                                float MaterialFactor);
int Actor_GetEnvironmentOptions(const Actor *A, int *Use, int *Supercede, float *Factor, float *EnvFactor,
                                float *MaterialFactor);

#endif
