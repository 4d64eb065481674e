/*
 * Puppet.h - what draws one actor instance in a world: the instance's own
 * copy of the body's materials, its lighting, environment-mapping and
 * shadow options, and a body instance filled every frame from the pose.
 *
 * Vertices are lit by a simple diffuse model: ambient, a fill light fixed
 * to the actor, and the nearest dynamic lights of the world, gathered once
 * at the lighting bone (or at every bone).  One actor is drawn at a time:
 * the bone lighting cache is shared by every puppet.
 */
#ifndef LANTERN_ACTOR_PUPPET_H
#define LANTERN_ACTOR_PUPPET_H

#include "Actor/Body.h"
#include "Actor/BodyInst.h"
#include "Actor/Pose.h"
#include "Bitmap/Bitmap.h"
#include "Engine/System.h"
#include "Support/Box3.h"
#include "Support/Vec3.h"
#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/WorldRecord.h"

#include <stdint.h>

#define PUPPET_ERR_CREATE       102
#define PUPPET_ERR_RENDER       103
#define PUPPET_LIGHTS_PER_BONE  64
#define PUPPET_VERTEX_ALPHA     255.0f
/* The nearest depth drawn without clipping. */
#define PUPPET_NEAR_DEPTH       1.0f

typedef struct Puppet Puppet;

Puppet *Puppet_Create(Body *B, World *W);
void    Puppet_Destroy(Puppet **P);
BodyInst *Puppet_GetBodyInst(const Puppet *P);

/* Colours 0-255. */
int32_t Puppet_GetMaterialCount(const Puppet *P);
int Puppet_SetMaterial(Puppet *P, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue);
int Puppet_GetMaterial(const Puppet *P, int32_t Index, const char **Name, Bitmap **Bmp, float *Red,
                       float *Green, float *Blue);

int Puppet_SetLightingOptions(Puppet *P, int UseFill, const Vec3 *FillNormal, float FillRed,
                              float FillGreen, float FillBlue, float AmbientRed, float AmbientGreen,
                              float AmbientBlue, int AmbientFromFloor, int32_t MaxDynamicLights,
                              int32_t LightingBone, int PerBoneLighting);
int Puppet_GetLightingOptions(const Puppet *P, int *UseFill, Vec3 *FillNormal, float *FillRed,
                              float *FillGreen, float *FillBlue, float *AmbientRed, float *AmbientGreen,
                              float *AmbientBlue, int *AmbientFromFloor, int32_t *MaxDynamicLights,
                              int32_t *LightingBone, int *PerBoneLighting);
int Puppet_SetStaticLightingOptions(Puppet *P, int UseStatic, int Trace, int32_t Reserved);
int Puppet_GetStaticLightingOptions(const Puppet *P, int *UseStatic, int *Trace, int32_t *Reserved);
int Puppet_SetEnvironmentOptions(Puppet *P, int Use, int Supercede, float Factor, float EnvFactor,
                                 float MaterialFactor);
int Puppet_GetEnvironmentOptions(const Puppet *P, int *Use, int *Supercede, float *Factor,
                                 float *EnvFactor, float *MaterialFactor);
/* Takes a reference to the bitmap (may be null) and releases the previous one. */
int Puppet_SetShadow(Puppet *P, int Enabled, float Size, Bitmap *Bmp, int32_t Bone);

/* Box (world space, may be null) lets an actor off screen be skipped. */
int Puppet_Render(Puppet *P, Pose *Ps, Engine *E, World *W, Camera *C, const Box3 *Box);
/* Frustum is in world space; the box is tested against it first. */
int Puppet_RenderThroughFrustum(Puppet *P, Pose *Ps, Engine *E, World *W, Camera *C, const Frustum *F,
                                const Box3 *Box);

#endif
