/*
 * ViewWalk.h - lantern-view's player on foot: gravity, steps up to 18
 * units, jumping and crouching, stopped by everything the level marks as
 * solid for players (walls and the level builder's clip brushes); N
 * switches to free flight and back.
 *
 * The player's box stands around the eye (engine axes, Y up): 24 units
 * across, from 36 below the eye to 8 above it; crouched, from 20 below.
 */
#ifndef LANTERN_TOOLS_VIEWWALK_H
#define LANTERN_TOOLS_VIEWWALK_H

#include "View.h"

#define VIEW_WALK_STEP          18.0f   /* the highest step walked up */
#define VIEW_WALK_GRAVITY       800.0f  /* units a second a second */
#define VIEW_WALK_JUMP_SPEED    270.0f  /* units a second upwards */
#define VIEW_WALK_CROUCH_DROP   16.0f   /* how much lower the eye is crouched */

typedef struct ViewWalker {
    int   Flying;       /* free flight, as without gravity */
    int   OnGround;
    int   Crouched;
    float Fall;         /* vertical speed, units a second, up positive */
} ViewWalker;

void ViewWalk_Init(ViewWalker *Walker);
/* Walking to flying and back; 1 when flying now. */
int  ViewWalk_ToggleFlight(ViewWalker *Walker);
/* One frame of Seconds on foot: Forward and Right in units as the player
   faces (level), a jump when Jump and standing on the ground, crouched
   while Crouch (standing up again only where there is room). */
void ViewWalk_Move(ViewWalker *Walker, ViewPlayer *P, float Forward, float Right, int Jump, int Crouch,
                   float Seconds);
/* Whether the player's box at the eye Eye overlaps anything solid for
   players. */
int  ViewWalk_Inside(const ViewWalker *Walker, World *W, const Vec3 *Eye);

#endif
