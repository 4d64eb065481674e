/*
 * View.h - lantern-view, the program that plays a level: the pieces its
 * main program puts together.
 *
 *   ViewSettings  the player's video choice ("Fablecraft.ini",
 *                 "D3D24.ini") turned into a driver, a mode and a window
 *   ViewPlayer    the player: moving with collision, doors, carried light
 *   ViewFlight    the fixed path of a run without a person
 *   ViewActor     an actor placed in front of the player start, cueing its
 *                 motions
 *   ViewFiles     files named by a path, through the engine's file systems
 */
#ifndef LANTERN_TOOLS_VIEW_H
#define LANTERN_TOOLS_VIEW_H

#include "Lantern.h"
#include "Platform/GameWindow.h"

#include <stdint.h>

/* The window of settings choice 4, and of every fallback. */
/* Vectors by value, for the player's and the flight's arithmetic. */
static inline Vec3 Add(Vec3 A, Vec3 B) { return { A.X + B.X, A.Y + B.Y, A.Z + B.Z }; }
static inline Vec3 Sub(Vec3 A, Vec3 B) { return { A.X - B.X, A.Y - B.Y, A.Z - B.Z }; }
static inline Vec3 Scale(Vec3 A, float S) { return { A.X * S, A.Y * S, A.Z * S }; }
static inline float Length(Vec3 A) { return Vec3_Length(&A); }

#define VIEW_WINDOW_WIDTH   800
#define VIEW_WINDOW_HEIGHT  600

/* Opens the file at Path for reading through a disk file system on its
   directory; close both with View_CloseFile.  Null when it cannot. */
VFSFile *View_OpenFile(const char *Path, VFSFile **Directory);
void     View_CloseFile(VFSFile *File, VFSFile *Directory);

/* ---- settings ---- */

typedef struct ViewDisplayChoice {
    DriverRecord *Driver;
    ModeRecord   *Mode;             /* a full-screen mode, or the driver's window mode */
    int32_t       Width, Height;    /* the window to open */
    int           FullScreen;
} ViewDisplayChoice;

/* Reads the settings files of the current directory and picks from the
   engine's drivers; every departure from the settings is told on stderr.
   0 when no driver has a usable mode. */
int  ViewSettings_Choose(Engine *E, ViewDisplayChoice *Choice);
/* The driver's window mode at the fallback size; 0 without one. */
int  ViewSettings_WindowFallback(DriverRecord *Driver, ViewDisplayChoice *Choice);

/* ---- the player ---- */

#define VIEW_MAX_DOORS  32

typedef struct ViewDoor {
    WorldModel *Model;
    Motion     *Moves;              /* the level's motion for it, or null: it slides up */
    Vec3        Middle;             /* of the doorway: where the closed door stands */
    float       Travel;             /* how far it slides */
    float       Duration;           /* seconds from closed to open */
    float       Position;           /* 0 closed .. 1 open */
    int         Opening;            /* where it is going */
} ViewDoor;

typedef struct ViewPlayer {
    World        *W;
    Vec3          Eye;
    float         Yaw, Pitch;       /* radians; yaw 0 looks down -Z */
    Vec3          Start;
    float         StartYaw;
    ViewDoor      Doors[VIEW_MAX_DOORS];
    int32_t       DoorCount;
    DynamicLight *Light;            /* carried, or null */
    ViewDoor     *LastDoor;         /* the door used last */
} ViewPlayer;

/* Stands the player on the level's player start (or in the middle of the
   level without one) and finds its doors. */
void ViewPlayer_Init(ViewPlayer *P, World *W);
/* Moves by Delta, sliding along what it meets. */
void ViewPlayer_Move(ViewPlayer *P, const Vec3 *Delta);
/* Walk forward, strafe right and rise, in units, as the player faces. */
void ViewPlayer_Walk(ViewPlayer *P, float Forward, float Right, float Up);
void ViewPlayer_Turn(ViewPlayer *P, float Yaw, float Pitch);
/* Opens or closes the door in front of the player (or the nearest within
   reach); 0 when there is none. */
int  ViewPlayer_UseDoor(ViewPlayer *P);
/* Whether the door used last is opening (or closing). */
int  ViewPlayer_DoorOpening(const ViewPlayer *P);
void ViewPlayer_SetDoor(ViewPlayer *P, ViewDoor *D, int Open);
/* Doors move on, the carried light follows. */
void ViewPlayer_Step(ViewPlayer *P, float Seconds);
void ViewPlayer_ToggleLight(ViewPlayer *P);
void ViewPlayer_GetCameraXForm(const ViewPlayer *P, Transform *X);
void ViewPlayer_Forward(float Yaw, Vec3 *Out);
/* The next entity after Previous whose class name starts with Class. */
Entity *ViewPlayer_NextOfClass(World *W, Entity *Previous, const char *Class);
void ViewPlayer_Free(ViewPlayer *P);

/* ---- the fixed flight of a run without a person ---- */

#define VIEW_MAX_FLIGHT_POINTS  (2 + 2 * VIEW_MAX_DOORS)

typedef struct ViewFlight {
    Vec3    Points[VIEW_MAX_FLIGHT_POINTS];
    int32_t Count;
    float   Length;
    int32_t Frames;
    int32_t TurnFrames;             /* the first frames look once around */
} ViewFlight;

/* From the player start once around on the spot, then through every door
   (opened at the start) or, without doors, across the room. */
void ViewFlight_Plan(ViewFlight *F, ViewPlayer *P, int32_t Frames);
/* Puts the player where frame Frame of the flight has it. */
void ViewFlight_Fly(const ViewFlight *F, ViewPlayer *P, int32_t Frame);

/* ---- an actor ---- */

typedef struct ViewActor {
    ActorDef *Def;
    Actor    *A;
    Transform Place;
    float     Clock;                /* seconds since the last cue */
    int32_t   NextMotion;
} ViewActor;

/* Reads the actor file, places it a little in front of the player facing
   it, lit by the level; 0 with a message on failure. */
int  ViewActor_Place(ViewActor *VA, World *W, const ViewPlayer *P, const char *Path);
/* Steps its cues, cueing the next motion now and then. */
void ViewActor_Step(ViewActor *VA, float Seconds);
void ViewActor_Free(ViewActor *VA, World *W);

#endif
