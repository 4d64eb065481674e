/*
 * ViewDemo.h - lantern-view's demos: what a player did, frame by frame,
 * written down so that it can be played again (--timedemo) as fast as
 * frames can be drawn, and scripts of key presses that play a level
 * without a person (how the example levels' demos are made).
 *
 * A demo file is text, one item a line; '#' starts a comment line:
 *
 *   LANTERN-DEMO 1
 *   level showcase.lbsp
 *   frame SECONDS X Y Z YAW PITCH ACTIONS
 *   ...
 *
 * The first line names the format and its version.  "level" names the
 * level it was recorded in (its file name, for people; replaying does not
 * check it).  Each "frame" line is one drawn frame: the seconds since the
 * demo began (never decreasing), where the player's eye was (engine axes:
 * Y up), where it looked (yaw and pitch in radians, as the player has
 * them) and what the player did in that frame: "-" nothing, else letters:
 * "d" a door used, "l" the carried light switched.  Numbers are written
 * with a decimal point whatever the locale, and with enough digits to be
 * read back exactly.
 *
 * A script is text too: each line holds a duration in seconds and the
 * keys held for it ("w", "a", "s", "d", "left", "right", "up", "down",
 * "pageup", "pagedown", "space", "c", "shift", "e", "l", "n"; "e", "l"
 * and "n" are pressed once at the start of the line); '#' starts a
 * comment.  A script plays at 30 frames a second of simulated time.
 */
#ifndef LANTERN_TOOLS_VIEWDEMO_H
#define LANTERN_TOOLS_VIEWDEMO_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#define VIEW_DEMO_MAX_FRAMES    1000000
#define VIEW_DEMO_DOOR          0x1u    /* "d" */
#define VIEW_DEMO_LIGHT         0x2u    /* "l" */

typedef struct ViewDemoFrame {
    double   Seconds;
    float    X, Y, Z;
    float    Yaw, Pitch;
    uint32_t Actions;
} ViewDemoFrame;

typedef struct ViewDemo {
    std::string                Level;
    std::vector<ViewDemoFrame> Frames;
} ViewDemo;

/* Reads a demo from Size bytes of Text; 0 with a message naming the line
   in Error when it is not one. */
int         ViewDemo_Parse(const char *Text, size_t Size, ViewDemo *Demo, std::string *Error);
std::string ViewDemo_Format(const ViewDemo *Demo);
/* From and to files; 0 with a message in Error. */
int         ViewDemo_Load(const char *Path, ViewDemo *Demo, std::string *Error);
int         ViewDemo_Save(const char *Path, const ViewDemo *Demo, std::string *Error);

/* ---- scripts ---- */

/* Keys of a script line, as bits. */
#define VIEW_KEY_FORWARD    0x1u
#define VIEW_KEY_BACK       0x2u
#define VIEW_KEY_LEFT       0x4u        /* strafe */
#define VIEW_KEY_RIGHT      0x8u
#define VIEW_KEY_TURN_LEFT  0x10u
#define VIEW_KEY_TURN_RIGHT 0x20u
#define VIEW_KEY_LOOK_UP    0x40u
#define VIEW_KEY_LOOK_DOWN  0x80u
#define VIEW_KEY_JUMP       0x100u      /* space: rise, or jump when walking */
#define VIEW_KEY_CROUCH     0x200u      /* c: sink, or crouch when walking */
#define VIEW_KEY_RUN        0x400u
#define VIEW_KEY_USE        0x800u      /* e, pressed */
#define VIEW_KEY_LIGHT      0x1000u     /* l, pressed */
#define VIEW_KEY_FLY        0x2000u     /* n, pressed */
#define VIEW_KEYS_PRESSED   (VIEW_KEY_USE | VIEW_KEY_LIGHT | VIEW_KEY_FLY)

typedef struct ViewScriptLine {
    double   Seconds;
    uint32_t Keys;
} ViewScriptLine;

int ViewScript_Parse(const char *Text, size_t Size, std::vector<ViewScriptLine> *Lines, std::string *Error);
int ViewScript_Load(const char *Path, std::vector<ViewScriptLine> *Lines, std::string *Error);
/* The keys held (and pressed) in each frame of the script at 30 frames a
   second. */
std::vector<uint32_t> ViewScript_Frames(const std::vector<ViewScriptLine> &Lines);

/* ---- measuring a replay ---- */

typedef struct ViewDemoTiming {
    int32_t Frames;
    double  Seconds;
    double  AverageFps;
    double  SlowestMs;      /* the slowest frame */
    double  LowFps;         /* "1% low": frames a second over the slowest 1% of frames */
} ViewDemoTiming;

ViewDemoTiming ViewDemo_Measure(const std::vector<double> &FrameSeconds);

/* ---- the player and the engine ---- */

struct ViewPlayer;
struct ViewWalker;
struct Engine;

/* The statistics of the frames of a replay, summed. */
typedef struct ViewDemoStats {
    double  Walked, Drawn, Polygons, Lightmaps;
    int32_t Frames;
} ViewDemoStats;

/* Puts the player where the frame has it and does what it did. */
void          ViewDemo_ApplyFrame(struct ViewPlayer *P, const ViewDemoFrame *F);
ViewDemoFrame ViewDemo_Capture(const struct ViewPlayer *P, double Seconds, uint32_t Actions);
/* Moves the player by the keys held for Seconds, as the keys do in play;
   the actions done, for the demo. */
uint32_t      ViewDemo_ApplyKeys(struct ViewPlayer *P, struct ViewWalker *Walker, uint32_t Keys, float Seconds);
void          ViewDemoStats_Add(ViewDemoStats *S, const struct Engine *E);
void          ViewDemo_PrintResult(const ViewDemoTiming *T, const ViewDemoStats *S, int32_t Width, int32_t Height);
/* The demo that goes with a level file, or "". */
std::string   ViewDemo_ForLevel(const std::string &LevelPath);

#endif
