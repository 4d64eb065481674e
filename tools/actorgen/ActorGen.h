/*
 * ActorGen.h - actors made from code: a jointed figure of boxes with
 * textured materials, its walk and wave motions, bodies of any size for
 * measurements, and the actor files built from them.  Used by
 * lantern-actorgen, the tests and the benchmarks.
 */
#ifndef LANTERN_TOOLS_ACTORGEN_H
#define LANTERN_TOOLS_ACTORGEN_H

#include "Actor/Actor.h"
#include "Bitmap/Bitmap.h"

#include <stdint.h>

#define ACTORGEN_FIGURE_BONES   11

/* What a figure looks like: sizes in metres, colours 0-255. */
typedef struct FigureRecipe {
    float Height;
    float Skin[3];
    float Cloth[3];
    float Trousers[3];
    int   Checker;      /* 1: the cloth bitmap is a checker board, 0: stripes */
    int   Walk;         /* which motions the actor gets */
    int   Wave;
} FigureRecipe;

void FigureRecipe_Default(FigureRecipe *R);
/* Reads "key values" lines ("height 1.8", "skin 230 180 140", "motions walk
   wave", "pattern stripes"; "#" starts a comment); 0 on an unknown key. */
int  FigureRecipe_Parse(FigureRecipe *R, const char *Text);

/* Size x Size pixels, 24-bit, two colours in Cells x Cells squares
   (Stripes: horizontal bands). */
Bitmap *ActorGen_MakeBitmap(int32_t Size, int32_t Cells, const float A[3], const float B[3], int Stripes);

/* Twelve triangles of a box from Min to Max on Bone, with one material. */
int ActorGen_AddBox(Body *B, int32_t Bone, const Vec3 *Min, const Vec3 *Max, int32_t Material);

/* The figure: pelvis (root), spine, head, arms and forearms, thighs and
   shins, each a box; materials "skin", "cloth" (bitmap), "trousers". */
Body   *ActorGen_MakeFigure(const FigureRecipe *R);
/* One second, looped, bones named as the figure's: legs and arms swing,
   the pelvis bobs; events "step_left" at 0 and "step_right" at 0.5. */
Motion *ActorGen_MakeWalk(const FigureRecipe *R);
/* One second: the right arm raised, the forearm waving; event "wave". */
Motion *ActorGen_MakeWave(void);
ActorDef *ActorGen_MakeFigureActor(const FigureRecipe *R);

/* A body of Triangles triangles on Bones bones (a strip of quads per bone):
   for measuring building and skinning. */
Body *ActorGen_MakeGrid(int32_t Triangles, int32_t Bones);

/* The bytes an actor definition writes, in memory (null on failure; free
   with free()). */
uint8_t *ActorGen_WriteToMemory(ActorDef *Def, int32_t *Size);

#endif
