/*
 * ViewDemo.cpp - what the demos do to the player: a frame of a demo put
 * back, the player's state taken down, the keys of a script applied, the
 * statistics of a replay summed, and the demo that goes with a level.
 */
#include "ViewDemo.h"
#include "View.h"
#include "ViewWalk.h"

#include "Engine/EngineRecord.h"

#include <stdio.h>
#include <unistd.h>

#define SCRIPT_WALK_SPEED   200.0f  /* units a second, as the keys walk */
#define SCRIPT_RUN_FACTOR   2.5f
#define SCRIPT_TURN_SPEED   2.0f    /* radians a second */

// Eye and look are set before the actions because ViewPlayer_UseDoor casts its reach from the eye
// along the yaw, so a recorded door use finds the same door it found in play; both actions toggle,
// so applying one frame twice undoes them.
void ViewDemo_ApplyFrame(ViewPlayer *P, const ViewDemoFrame *F)
{
    P->Eye   = { F->X, F->Y, F->Z };
    P->Yaw   = F->Yaw;
    P->Pitch = F->Pitch;
    if (F->Actions & VIEW_DEMO_DOOR)
        ViewPlayer_UseDoor(P);
    if (F->Actions & VIEW_DEMO_LIGHT)
        ViewPlayer_ToggleLight(P);
}

ViewDemoFrame ViewDemo_Capture(const ViewPlayer *P, double Seconds, uint32_t Actions)
{
    ViewDemoFrame F;
    F.Seconds = Seconds;
    F.X       = P->Eye.X;
    F.Y       = P->Eye.Y;
    F.Z       = P->Eye.Z;
    F.Yaw     = P->Yaw;
    F.Pitch   = P->Pitch;
    F.Actions = Actions;
    return F;
}

// Gives +1 when only Plus is held, -1 when only Minus is held, and 0 when neither or both are
// held; forward and back together stand still.
static float Axis(uint32_t Keys, uint32_t Plus, uint32_t Minus)
{
    return (float)((Keys & Plus) != 0) - (float)((Keys & Minus) != 0);
}

uint32_t ViewDemo_ApplyKeys(ViewPlayer *P, ViewWalker *Walker, uint32_t Keys, float Seconds)
{
    // Flight is toggled before moving, so this frame already moves in the new mode;
    // ViewScript_Frames leaves this key only in a script line's first frame, otherwise it would
    // flip every frame.
    if (Keys & VIEW_KEY_FLY)
        ViewWalk_ToggleFlight(Walker);
    // Speed is a distance for this frame: at 1/30 s, walking covers 200/30 ≈ 6.7 units and running
    // covers 2.5 times that, ≈ 16.7; turning takes 2/30 ≈ 0.067 radians a frame, about 3.1 s for a
    // full turn.
    float Speed = SCRIPT_WALK_SPEED * Seconds * ((Keys & VIEW_KEY_RUN) ? SCRIPT_RUN_FACTOR : 1.0f);
    float Turn  = SCRIPT_TURN_SPEED * Seconds;
    ViewPlayer_Turn(P, Axis(Keys, VIEW_KEY_TURN_LEFT, VIEW_KEY_TURN_RIGHT) * Turn,
                    Axis(Keys, VIEW_KEY_LOOK_UP, VIEW_KEY_LOOK_DOWN) * Turn);
    float Forward = Axis(Keys, VIEW_KEY_FORWARD, VIEW_KEY_BACK) * Speed;
    float Right   = Axis(Keys, VIEW_KEY_RIGHT, VIEW_KEY_LEFT) * Speed;
    // In flight, jump and crouch are a vertical axis moved directly; on foot they go to the walker
    // as held flags with the frame's time.
    if (Walker->Flying)
        ViewPlayer_Walk(P, Forward, Right, Axis(Keys, VIEW_KEY_JUMP, VIEW_KEY_CROUCH) * Speed);
    else
        ViewWalk_Move(Walker, P, Forward, Right, (Keys & VIEW_KEY_JUMP) != 0, (Keys & VIEW_KEY_CROUCH) != 0, Seconds);
    // Only door and light uses are returned for ViewDemo_Capture; flight is not recorded because a
    // replay sets the eye directly.
    uint32_t Actions = 0;
    if (Keys & VIEW_KEY_USE) {
        ViewPlayer_UseDoor(P);
        Actions |= VIEW_DEMO_DOOR;
    }
    if (Keys & VIEW_KEY_LIGHT) {
        ViewPlayer_ToggleLight(P);
        Actions |= VIEW_DEMO_LIGHT;
    }
    return Actions;
}

void ViewDemoStats_Add(ViewDemoStats *S, const Engine *E)
{
    const int32_t *F = E->FrameStats;
    S->Walked += F[ENGINE_STAT_POLYS_A];
    S->Drawn += F[ENGINE_STAT_POLYS_B];
    S->Polygons += F[ENGINE_STAT_DRIVER_POLYS];
    S->Lightmaps += F[ENGINE_STAT_LIGHTMAPS];
    // Frames counts the calls, and ViewDemo_PrintResult divides each sum by it to get per-frame
    // averages.
    S->Frames++;
}

void ViewDemo_PrintResult(const ViewDemoTiming *T, const ViewDemoStats *S, int32_t Width, int32_t Height)
{
    printf("Timedemo: %d frames in %.2f s, %.1f frames per second average at %dx%d; slowest frame %.1f ms; "
           "1%% low %.1f frames per second\n",
           (int)T->Frames, T->Seconds, T->AverageFps, (int)Width, (int)Height, T->SlowestMs, T->LowFps);
    // With no frames every sum is still 0, so dividing by 1 prints zeros instead of dividing by
    // zero.
    double N = S->Frames > 0 ? (double)S->Frames : 1.0;
    printf("Averages a frame: faces %.1f walked, %.1f drawn; driver polygons %.1f; lightmaps %.1f\n",
           S->Walked / N, S->Drawn / N, S->Polygons / N, S->Lightmaps / N);
}

/* NAME.lbsp's demo: NAME.demo beside it, or in the demos directory beside
   its maps directory (share/lantern/maps and share/lantern/demos). */
std::string ViewDemo_ForLevel(const std::string &LevelPath)
{
    // For example, "maps/showcase.lbsp" gives Dir "maps" and Name "showcase", and a path with no
    // slash gives Dir ".".
    size_t      Slash = LevelPath.rfind('/');
    std::string Dir = Slash == std::string::npos ? "." : LevelPath.substr(0, Slash);
    std::string Name = Slash == std::string::npos ? LevelPath : LevelPath.substr(Slash + 1);
    // Only the last extension is cut, so "a.b.lbsp" becomes "a.b"; dots in directories are out of
    // reach because Name holds no directory.
    size_t      Dot = Name.rfind('.');
    if (Dot != std::string::npos)
        Name.resize(Dot);
    // The first readable candidate wins, so a demo beside the level is taken before one in the
    // demos directory.
    for (const std::string &Candidate : { Dir + "/" + Name + ".demo", Dir + "/../demos/" + Name + ".demo" })
        if (access(Candidate.c_str(), R_OK) == 0)
            return Candidate;
    return std::string();
}
