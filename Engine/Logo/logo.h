/*
 * logo.h - the start-up logo: the engine's animated scene, played once per
 * process right after a driver is bound (Engine_SetDriverAndMode).
 *
 * The scene runs the logo actor's one motion in an empty world of its own,
 * lit by coloured dynamic lights at named bones of the actor; during the
 * first second of the motion an electric bolt crackles between two bones,
 * afterwards two flares glow at the lantern's flame; a caption stands in
 * front throughout.  Everything it shows is carried in the program's data
 * (LogoData.h); everything it makes is released again before it returns.
 */
#ifndef LANTERN_ENGINE_LOGO_LOGO_H
#define LANTERN_ENGINE_LOGO_LOGO_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"

struct Bitmap;
struct World;

/* 1 when the scene played to its end or had played before in this process;
   0 on failure (reported, everything released, the engine's Changed flag
   set).  The scene plays at most once per process, whatever the outcome. */
int Logo_Play(Engine *E, ModeRecord *Mode);

/* Whether the scene has played (or failed) in this process; setting 1 skips
   it, setting 0 lets it play again (tests). */
int  Logo_HasPlayed(void);
void Logo_SetPlayed(int32_t Played);

/* A bitmap from two BMP files held in memory: Image with AlphaImage as its
   alpha map (the same bytes may serve as both), preferring 4444 ARGB on a
   driver.  Null on failure. */
struct Bitmap *Logo_LoadPicture(const void *Image, int32_t ImageSize, const void *AlphaImage, int32_t AlphaSize);

/*
 * The electric bolt: a jagged line of PointCount segments (a power of two)
 * from Start to End, redrawn at random each time it is animated, in a
 * colour that flickers away from its base colour and recovers.  Dominant
 * (0 red, 1 green, 2 blue) is the component that keeps its base value.
 */
typedef struct ElectricBolt ElectricBolt;

ElectricBolt *ElectricBolt_Create(int32_t PointCount, int32_t Width, float Wildness);
void ElectricBolt_Destroy(ElectricBolt *Bolt);
void ElectricBolt_SetColors(ElectricBolt *Bolt, const float Color[3], int32_t Dominant);
/* A new shape from Start to End and the next colour; takes numbers from the
   process's generator (Support/Random.h) and reseeds it. */
void ElectricBolt_Animate(ElectricBolt *Bolt, const Vec3 *Start, const Vec3 *End);
/* Adds one gouraud polygon per segment to the world for its next frame,
   as wide as Width across the view of the camera whose camera-to-world
   transform is CameraXForm. */
void ElectricBolt_Render(struct World *W, ElectricBolt *Bolt, const Transform *CameraXForm);

/* For tests: the points of the last shape (PointCount + 1) and the colour. */
const Vec3 *ElectricBolt_GetPoints(const ElectricBolt *Bolt, int32_t *Count);
void        ElectricBolt_GetColor(const ElectricBolt *Bolt, float Color[3]);

#endif
