/*
 * ViewWalk.cpp - the player on foot.
 *
 * Each frame: the jump and gravity change the vertical speed; the level
 * part of the move is tried twice, as it is and lifted by a step's height
 * first (then set down again), and the one that gets further is kept, so
 * stairs are climbed and walls are not; then the vertical part moves, and
 * a box that lands on a floor stands on it.  Every move is a box sweep
 * through the world's collision queries against what stops players, so
 * the box never ends inside a wall nor outside the level.
 */
#include "ViewWalk.h"

#include <math.h>

static const Vec3 StandMins = { -12, -36, -12 };
static const Vec3 StandMaxs = { 12, 8, 12 };
static const Vec3 CrouchMins = { -12, -20, -12 };
#define WALK_SLIDES         4       /* surfaces met in one move */
#define WALK_USER_FLAGS     1u      /* actors the player bumps into */
#define WALK_FLOOR_NORMAL   0.7f    /* a surface at most 45 degrees steep is a floor */
#define WALK_GROUND_PROBE   2.0f    /* how far below the feet the ground is looked for */
#define WALK_MARGIN         0.1f    /* how far before a surface a sweep stops */
#define WALK_LIFT           (VIEW_WALK_STEP + 2 * WALK_MARGIN)  /* clears a step of 18 */
#define WALK_TOUCH          0.02f   /* closer than this to a surface counts as in it */
#define WALK_HALVINGS       12      /* of a move a sweep let into something */

static float Dot(Vec3 A, Vec3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

static const Vec3 *Mins(const ViewWalker *Walker)
{
    return Walker->Crouched ? &CrouchMins : &StandMins;
}

void ViewWalk_Init(ViewWalker *Walker)
{
    Walker->Flying   = 0;
    Walker->OnGround = 0;
    Walker->Crouched = 0;
    Walker->Fall     = 0;
}

int ViewWalk_ToggleFlight(ViewWalker *Walker)
{
    Walker->Flying = !Walker->Flying;
    Walker->Fall   = 0;
    return Walker->Flying;
}

/* Whether the box, shrunk by Shrink on every side, overlaps anything
   solid for players. */
static int BoxInside(World *W, const Vec3 *Eye, const Vec3 *Low, const Vec3 *High, float Shrink = 1.0f)
{
    const Vec3     Lo = { Low->X + Shrink, Low->Y + Shrink, Low->Z + Shrink };
    const Vec3     Hi = { High->X - Shrink, High->Y - Shrink, High->Z - Shrink };
    ContentsResult R;
    World_GetContents(W, Eye, &Lo, &Hi, WORLD_COLLIDE_MODELS, 0, NULL, NULL, &R);
    return (R.Contents & WORLD_CONTENTS_PLAYER) != 0;
}

/* A box resting on a floor touches it; only one that reaches into
   something by more than a unit is inside. */
int ViewWalk_Inside(const ViewWalker *Walker, World *W, const Vec3 *Eye)
{
    return BoxInside(W, Eye, Mins(Walker), &StandMaxs);
}

/* A sweep that starts within its margin of a surface may pass into it:
   the move is cut back to where the box is still free. */
static Vec3 FreeUpTo(const ViewWalker *Walker, World *W, Vec3 From, Vec3 To)
{
    float Free = 0, Blocked = 1;
    for (int I = 0; I < WALK_HALVINGS; I++) {
        float Half = (Free + Blocked) / 2;
        Vec3  At = Add(From, Scale(Sub(To, From), Half));
        if (BoxInside(W, &At, Mins(Walker), &StandMaxs, WALK_TOUCH))
            Blocked = Half;
        else
            Free = Half;
    }
    return Add(From, Scale(Sub(To, From), Free));
}

typedef struct Slide {
    Vec3  Pos;
    int   Floor;        /* met a floor on the way */
    int   Ceiling;      /* met something above */
} Slide;

/* Sweeps the box from Pos by Delta, sliding along what it meets. */
static Slide SlideMove(const ViewWalker *Walker, World *W, Vec3 Pos, Vec3 Delta)
{
    Slide Out = { Pos, 0, 0 };
    for (int I = 0; I < WALK_SLIDES && Dot(Delta, Delta) > 1e-6f; I++) {
        Vec3            End = Add(Out.Pos, Delta);
        CollisionResult R;
        if (!World_Collision(W, Mins(Walker), &StandMaxs, &Out.Pos, &End, WORLD_CONTENTS_PLAYER,
                             WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, WALK_USER_FLAGS, NULL, NULL, &R)) {
            if (BoxInside(W, &End, Mins(Walker), &StandMaxs, WALK_TOUCH)) {
                /* and as far off the surface as a sweep would stop */
                Vec3 Free = FreeUpTo(Walker, W, Out.Pos, End), Back = Sub(Out.Pos, Free);
                float Room = sqrtf(Dot(Back, Back));
                End = Room > 0 ? Add(Free, Scale(Back, fminf(Room, WALK_MARGIN) / Room)) : Free;
                Out.Floor |= Delta.Y < 0 && -Delta.Y >= sqrtf(Delta.X * Delta.X + Delta.Z * Delta.Z);
                Out.Ceiling |= Delta.Y > 0 && Delta.Y >= sqrtf(Delta.X * Delta.X + Delta.Z * Delta.Z);
            }
            Out.Pos = End;
            break;
        }
        /* an actor's box is met exactly: step back off it */
        Out.Pos = R.Actor ? Add(R.Impact, Scale(R.Plane.Normal, 0.1f)) : R.Impact;
        Out.Floor |= R.Plane.Normal.Y > WALK_FLOOR_NORMAL;
        Out.Ceiling |= R.Plane.Normal.Y < -WALK_FLOOR_NORMAL;
        Delta = Sub(End, Out.Pos);
        float Into = Dot(Delta, R.Plane.Normal);
        if (Into < 0)
            Delta = Sub(Delta, Scale(R.Plane.Normal, Into));
    }
    return Out;
}

static float Across(Vec3 From, Vec3 To)
{
    float X = To.X - From.X, Z = To.Z - From.Z;
    return X * X + Z * Z;
}

/* The level move, over a step when that gets further. */
static Vec3 LevelMove(const ViewWalker *Walker, World *W, Vec3 Pos, Vec3 Delta)
{
    Vec3 Plain = SlideMove(Walker, W, Pos, Delta).Pos;
    if (!Walker->OnGround || Across(Pos, Plain) >= Dot(Delta, Delta) - 1e-4f)
        return Plain;
    Vec3 Up = SlideMove(Walker, W, Pos, { 0, WALK_LIFT, 0 }).Pos;
    Vec3 Over = SlideMove(Walker, W, Up, Delta).Pos;
    Slide Down = SlideMove(Walker, W, Over, { 0, Pos.Y - Up.Y, 0 });
    /* the step must be stood on: lifted over a ledge into the air is no step */
    if (!Down.Floor || Across(Pos, Down.Pos) <= Across(Pos, Plain))
        return Plain;
    return Down.Pos;
}

/* Standing on a floor: one within a little below the feet. */
static int Grounded(const ViewWalker *Walker, World *W, Vec3 Pos, Vec3 *Settled)
{
    Slide Down = SlideMove(Walker, W, Pos, { 0, -WALK_GROUND_PROBE, 0 });
    *Settled = Down.Floor ? Down.Pos : Pos;
    return Down.Floor;
}

static void Crouch(ViewWalker *Walker, ViewPlayer *P, int Crouch)
{
    if (Crouch && !Walker->Crouched) {
        Walker->Crouched = 1;
        /* the feet stay where they are, the eye comes down */
        if (Walker->OnGround)
            P->Eye.Y -= VIEW_WALK_CROUCH_DROP;
    } else if (!Crouch && Walker->Crouched) {
        Vec3 Up = { P->Eye.X, P->Eye.Y + (Walker->OnGround ? VIEW_WALK_CROUCH_DROP : 0), P->Eye.Z };
        if (BoxInside(P->W, &Up, &StandMins, &StandMaxs))
            return;                         /* no room to stand up here */
        Walker->Crouched = 0;
        P->Eye = Up;
    }
}

void ViewWalk_Move(ViewWalker *Walker, ViewPlayer *P, float Forward, float Right, int Jump, int Crouching,
                   float Seconds)
{
    if (Walker->Flying) {
        ViewPlayer_Walk(P, Forward, Right, 0);
        return;
    }
    /* inside something (a start placed in a wall): free until out */
    if (ViewWalk_Inside(Walker, P->W, &P->Eye)) {
        ViewPlayer_Walk(P, Forward, Right, 0);
        Walker->OnGround = 0;
        return;
    }
    Crouch(Walker, P, Crouching);
    Vec3 Ahead, Side;
    ViewPlayer_Forward(P->Yaw, &Ahead);
    ViewPlayer_Forward(P->Yaw - (float)M_PI / 2, &Side);
    Vec3 Level = Add(Scale(Ahead, Forward), Scale(Side, Right));
    Level.Y = 0;

    if (Jump && Walker->OnGround && !Walker->Crouched) {
        Walker->Fall     = VIEW_WALK_JUMP_SPEED;
        Walker->OnGround = 0;
    }
    Vec3 Pos = LevelMove(Walker, P->W, P->Eye, Level);

    Walker->Fall -= VIEW_WALK_GRAVITY * Seconds;
    if (Walker->OnGround && Walker->Fall < 0)
        Walker->Fall = 0;
    Slide Vertical = SlideMove(Walker, P->W, Pos, { 0, Walker->Fall * Seconds, 0 });
    Pos = Vertical.Pos;
    if (Vertical.Ceiling && Walker->Fall > 0)
        Walker->Fall = 0;
    if (Vertical.Floor && Walker->Fall < 0)
        Walker->Fall = 0;

    /* on the ground again, or still: down a step walked off, too */
    Vec3 Settled;
    if (Walker->Fall <= 0 && Grounded(Walker, P->W, Pos, &Settled)) {
        Walker->OnGround = 1;
        Walker->Fall     = 0;
        Pos = Settled;
    } else if (Walker->OnGround && Walker->Fall <= 0) {
        Slide Down = SlideMove(Walker, P->W, Pos, { 0, -VIEW_WALK_STEP, 0 });
        Walker->OnGround = Down.Floor;
        if (Down.Floor)
            Pos = Down.Pos;
    } else {
        Walker->OnGround = 0;
    }
    P->Eye = Pos;
}
