/*
 * A real level's frames through Finch.dll, and the limit to compare them
 * with.
 *
 * - BM_LevelViews: a dozen fixed views of the level (the player starts and
 *   the lights, each looking its own way), whole frames through the engine
 *   at 1280x1024; with FINCH_BASELINE_DIR naming the directory of another
 *   build's Finch.dll (an earlier commit, say) the same views through that
 *   one too, in the same run, so that the two can be compared.
 * - BM_Replay: the driver calls of each view recorded once and replayed
 *   (a) through Finch.dll and (b) as the plainest fast GL for the same
 *   triangles and textures: opaque faces from one static vertex buffer per
 *   texture and lightmap page, built once, drawn in the order the textures
 *   first come (the world's front to back, so that hidden pixels fail the
 *   depth test early) with nothing but the binds between them; the rest
 *   (see-through faces, sprites, 2D) through the driver in both.
 *
 * The level: LANTERN_BENCH_LEVEL naming an ".lbsp" file (a real level built
 * by lantern-level), else the largest example level.  Run on an X server:
 *   LANTERN_BENCH_LEVEL=level.lbsp FINCH_BASELINE_DIR=/old/build/bin \
 *   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench_finch_replay
 */
#include "Drivers/OpenGL/OGLTHandle.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "BenchEngine.h"
#include "FinchHarness.h"
#include "World/Camera.h"
#include "World/World.h"
#include "Entities/Entities.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {

// The window, the driver and the plain GL path all use this size.
const int Width = 1280, Height = 1024;
const int PageSize = 1024;          /* the driver's lightmap pages */

// The file's bytes are cached in a static after the first read. A missing or empty file leaves the
// cache empty, so it is read again on the next call and the empty vector is returned. Without the
// variable, the largest example level is returned on every call.
const std::vector<uint8_t> &LevelBytes()
{
    static std::vector<uint8_t> Bytes;
    if (!Bytes.empty())
        return Bytes;
    if (const char *Path = getenv("LANTERN_BENCH_LEVEL")) {
        std::ifstream In(Path, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        return Bytes;
    }
    return LargestExampleLevel();
}

/* Where the level's entities of a class stand (engine axes). */
void Origins(World *W, const char *Class, std::vector<Vec3> &Out)
{
    // A world without an entity set yields no origins rather than failing.
    EntitySet *All = World_GetEntitySet(W, nullptr);
    for (Entity *E = All ? EntitySet_GetNextEntity(All, nullptr) : nullptr; E; E = EntitySet_GetNextEntity(All, E)) {
        const char *Name = Entity_GetStringValue(E, "classname");
        const char *At = Entity_GetStringValue(E, "origin");
        Vec3        P;
        // Class is matched as a prefix of length strlen(Class), so "light" also takes any
        // classname that begins with it. An entity counts only if its origin parses as exactly
        // three floats.
        if (Name && At && strncmp(Name, Class, strlen(Class)) == 0 && sscanf(At, "%f %f %f", &P.X, &P.Y, &P.Z) == 3)
            Out.push_back(P);
    }
}

/* Twelve views: the player starts first, then lights spread over the
   level's list; each looks its own way, a little down. */
std::vector<Transform> Views(World *W)
{
    std::vector<Vec3> Starts, Lights;
    Origins(W, "info_player", Starts);
    Origins(W, "light", Lights);
    for (size_t I = 0; Starts.size() < 12 && !Lights.empty() && I < 12; I++)
        Starts.push_back(Lights[I * Lights.size() / 12]);
    std::vector<Transform> Out;
    // When there are more than twelve player starts, only the first twelve are used.
    for (size_t I = 0; I < Starts.size() && I < 12; I++) {
        Transform Turn, Tilt, X;
        // Each view is turned 2.4 radians (about 137.5 degrees) further than the one before, so
        // neighbouring views face well apart.
        Transform_SetYRotation(&Turn, (float)I * 2.4f);
        Transform_SetXRotation(&Tilt, -0.15f);
        Transform_Multiply(&Turn, &Tilt, &X);
        X.T = Starts[I];
        X.T.Y += 24;                      /* eye height above a start's middle */
        Out.push_back(X);
    }
    return Out;
}

// Wall-clock seconds from a monotonic clock, used for the fps counter.
double Now()
{
    struct timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

/* The CPU time of every thread of the process: the GL's rasteriser threads
   too, and not the time other programs on a busy machine take. */
double CpuNow()
{
    struct timespec T;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

/* An engine on a 1280x1024 window with Finch.dll of Directory bound. */
struct Bound : BoundLevel {
    // The window is created anew by Bind. The engine, world and camera it uses come from
    // BoundLevel.
    std::unique_ptr<TestWindow> Window;
    ScratchDirectory            Cwd;
    // Camera transforms for the views, filled by Bind and indexed modulo their count in Frame.
    std::vector<Transform>      At;

    // Returns nullptr on success or a message for SkipWithError. The steps run in order: window,
    // GL library, depth file in the scratch directory, engine, driver attach, then views. Each
    // step needs the one before it.
    const char *Bind(const char *Directory)
    {
        Window = std::make_unique<TestWindow>(Width, Height);
        if (!Window->Open())
            return "needs an X server with GLX";
        // RTLD_NODELETE keeps libGL.so.1 loaded for the rest of the process even if it is later
        // closed. The returned handle is deliberately not kept.
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        // Written before Engine_Create so the file is already present when the engine starts.
        // Finch_bench writes "32\n16\n" here instead.
        Cwd.WriteDepth("32\n24\n");
        E = Engine_Create(Window->Window(), "Finch replay", Directory, ENGINE_VERSION);
        if (!E)
            return "no engine";
        if (!Attach("Finch.dll", LevelBytes(), Width, Height))
            return "binding Finch.dll failed";
        At = Views(W);
        // Static, so the renderer name is printed only once per process, across every benchmark
        // and argument.
        static bool Told = false;
        if (!Told)
            fprintf(stderr, "GL: %s\n", (const char *)glGetString(GL_RENDERER)), Told = true;
        // Checked after Attach, so a failure here still leaves an attached level for the
        // destructor's Release.
        if (At.empty())
            return "the level has no player start and no light to look from";
        return nullptr;
    }
    ~Bound() { Release(); }
    // View is taken modulo the view count, so a running counter cycles: with 12 views, frame 13
    // shows view 1. Each call renders one complete frame from begin to end.
    void Frame(size_t View)
    {
        Camera_SetWorldSpaceXForm(C, &At[View % At.size()]);
        Engine_BeginFrame(E, C, 1);
        Engine_RenderWorld(E, W, C);
        Engine_EndFrame(E);
    }
};

// A null Directory is only possible for the baseline argument, when FINCH_BASELINE_DIR is unset.
void LevelViews(benchmark::State &State, const char *Directory)
{
    if (!Directory) {
        State.SkipWithError("FINCH_BASELINE_DIR names no other build's Finch.dll");
        return;
    }
    Bound B;
    if (const char *Failure = B.Bind(Directory)) {
        State.SkipWithError(Failure);
        return;
    }
    for (size_t V = 0; V < B.At.size(); V++)   /* textures attached and uploaded */
        B.Frame(V);
    // N counts timed frames itself so the averages below can divide by it directly.
    size_t N = 0;
    double Faces = 0, Start = Now(), Cpu = CpuNow();
    for (auto _ : State) {
        B.Frame(N++);
        // Sums the engine's per-frame ENGINE_STAT_POLYS_B figure; it is averaged into "faces"
        // below.
        Faces += B.E->FrameStats[ENGINE_STAT_POLYS_B];
    }
    // Waits for queued GL work before the clock is read, so the final frames' drawing counts
    // toward the time.
    glFinish();
    // Mean wall seconds per frame. For example, 8 ms per frame gives 125 fps.
    double Frame = (Now() - Start) / (double)N;
    // CPU milliseconds per frame across every thread of the process, to set beside the wall time.
    State.counters["cpu_ms"] = (CpuNow() - Cpu) * 1000.0 / (double)N;
    State.counters["fps"] = 1.0 / Frame;
    State.counters["faces"] = Faces / (double)N;
    State.counters["views"] = (double)B.At.size();
}

void BM_LevelViews(benchmark::State &State)
{
    // Argument 0 uses this build's FINCH_DIR. Argument 1 uses the directory named by
    // FINCH_BASELINE_DIR.
    LevelViews(State, State.range(0) ? getenv("FINCH_BASELINE_DIR") : FINCH_DIR);
}
// At least 4 seconds per argument, timed by the wall clock so that GPU and rasteriser-thread time
// is included.
BENCHMARK(BM_LevelViews)->ArgName("baseline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0)
    ->UseRealTime();

/* ---------------------------------------------------------------- replay */

struct Call {
    // Type decides which fields matter. WORLD uses Pts, Texture, Tex, Lightmap and Flags. TEXTURED
    // uses Pts, Texture and Flags. GOURAUD uses Pts and Flags. BITMAP uses Texture as the bitmap,
    // plus Rect, HasRect, X and Y.
    enum Kind { WORLD, TEXTURED, GOURAUD, BITMAP } Type;
    // The vertices are copied at call time, so a replay does not depend on the engine's buffers.
    std::vector<TLVertex> Pts;
    THandle               Texture = nullptr;
    PolyTexInfo           Tex = {};
    // Only the pointer is kept, so a replay reads whatever that record holds at the time of the
    // replay.
    LightmapInfo         *Lightmap = nullptr;
    uint32_t              Flags = 0;
    DriverRect            Rect = {};
    // Tells a null rectangle apart from a zeroed one, so replay passes nullptr back where the
    // engine did.
    int                   HasRect = 0;
    int32_t               X = 0, Y = 0;
};

// The list that the recorders append to. It must point at a view's list whenever the recorders are
// installed in the table.
std::vector<Call> *Recording = nullptr;
// A copy of the driver table taken before the hooks go in. The recorders forward to it, so
// recorded frames still draw.
DriverTable        Original;

// Tex is dereferenced and copied, so the engine must pass a non-null PolyTexInfo.
int32_t RecordWorld(TLVertex *Pts, int32_t Count, THandle Texture, PolyTexInfo *Tex, LightmapInfo *L, uint32_t Flags)
{
    Call C{ Call::WORLD, std::vector<TLVertex>(Pts, Pts + Count) };
    C.Texture = Texture, C.Tex = *Tex, C.Lightmap = L, C.Flags = Flags;
    Recording->push_back(C);
    return Original.DrawWorldPoly(Pts, Count, Texture, Tex, L, Flags);
}

int32_t RecordTextured(TLVertex *Pts, int32_t Count, THandle Texture, uint32_t Flags)
{
    Call C{ Call::TEXTURED, std::vector<TLVertex>(Pts, Pts + Count) };
    C.Texture = Texture, C.Flags = Flags;
    Recording->push_back(C);
    return Original.DrawTexturedPoly(Pts, Count, Texture, Flags);
}

int32_t RecordGouraud(TLVertex *Pts, int32_t Count, uint32_t Flags)
{
    Call C{ Call::GOURAUD, std::vector<TLVertex>(Pts, Pts + Count) };
    C.Flags = Flags;
    Recording->push_back(C);
    return Original.DrawGouraudPoly(Pts, Count, Flags);
}

// Bitmaps carry no vertices; Rect is copied only when one is given.
int32_t RecordBitmap(THandle Bitmap, const DriverRect *Rect, int32_t X, int32_t Y)
{
    Call C{ Call::BITMAP, {} };
    C.Texture = Bitmap, C.X = X, C.Y = Y, C.HasRect = Rect != nullptr;
    if (Rect)
        C.Rect = *Rect;
    Recording->push_back(C);
    return Original.DrawScreenBitmap(Bitmap, Rect, X, Y);
}

/* The light the recording left in each lightmap record, as it is. */
void StaticLight(LightmapInfo *, int32_t *Changed)
{
    // Changed may be null. The lightmap record itself is left untouched.
    if (Changed)
        *Changed = 0;
}

// Sends every call to T in recorded order. With WorldFaces false, world faces are skipped and
// everything else still goes through.
void Replay(DriverTable *T, const std::vector<Call> &Calls, bool WorldFaces = true)
{
    for (const Call &C : Calls) {
        // The table takes non-const pointers, so the stored vectors are passed directly with no
        // copy per replay.
        TLVertex *Pts = const_cast<TLVertex *>(C.Pts.data());
        int32_t   Count = (int32_t)C.Pts.size();
        switch (C.Type) {
        case Call::WORLD:
            if (WorldFaces)
                T->DrawWorldPoly(Pts, Count, C.Texture, const_cast<PolyTexInfo *>(&C.Tex), C.Lightmap, C.Flags);
            break;
        case Call::TEXTURED: T->DrawTexturedPoly(Pts, Count, C.Texture, C.Flags); break;
        case Call::GOURAUD: T->DrawGouraudPoly(Pts, Count, C.Flags); break;
        case Call::BITMAP: T->DrawScreenBitmap(C.Texture, C.HasRect ? &C.Rect : nullptr, C.X, C.Y); break;
        }
    }
}

/* ---- (b): the same opaque triangles as plain GL ---- */

struct PlainVertex {
    // X and Y are the recorded screen position. Z holds 1/Z − 1 of the recorded vertex: Z = 2
    // gives −0.5.
    GLfloat X, Y, Z;
    GLubyte Color[4];
    // Four components (s, t, 0, q), pre-multiplied by W with q = W, so GL's divide by q restores s
    // and t after perspective-correct interpolation.
    GLfloat Tex[4];
    GLfloat Light[4];
};

// These are looked up at run time through GLX. Build gives up if any of them except DeleteBuffers
// is null.
PFNGLGENBUFFERSPROC    GenBuffers;
PFNGLBINDBUFFERPROC    BindBuffer;
PFNGLBUFFERDATAPROC    BufferData;
PFNGLDELETEBUFFERSPROC DeleteBuffers;
PFNGLACTIVETEXTUREPROC ActiveTexture;
PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;

// The pointer type comes from Fn itself, so each lookup is cast to the matching prototype.
template <typename F> void Entry(F &Fn, const char *Name)
{
    Fn = reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(Name)));
}

// Built once per recorded view. Opaque world faces go into vertex buffers grouped by texture and
// lightmap page, and everything else stays in Rest for the driver. Build must run before Draw, and
// Free releases the buffers and the page textures.
struct PlainFrame {
    struct Group {
        // Page is the GL name of our own lightmap page texture, or 0 for faces without one. Count
        // is a number of vertices, three per triangle.
        GLuint  Texture, Page, Buffer;
        GLsizei Count;
    };
    std::vector<Group>  Groups;
    std::vector<GLuint> Pages;
    std::vector<Call>   Rest;           /* everything but opaque world faces, in order */

    // Clamps to 0–255 and truncates: 300 gives 255, −3 gives 0, and 127.9 gives 127. NaN fails V >
    // 0 and gives 0.
    GLubyte Byte(float V) { return V > 0 ? (V >= 255 ? 255 : (GLubyte)V) : 0; }

    /* The lightmaps laid out as the driver lays them out, in pages of our own. */
    bool MakePages(const std::vector<Call> &Calls)
    {
        // Images[p − 1] holds driver page p, because page 0 means "on no page". Calls without a
        // lightmap, a page or pixels are skipped.
        std::vector<std::vector<uint8_t>> Images;
        for (const Call &C : Calls) {
            THandleData *L = C.Lightmap ? (THandleData *)C.Lightmap->THandle : nullptr;
            if (!L || !L->Page || !L->Buffers[0])
                continue;
            // Grows to the highest page seen. For example, page 3 seen with one image resizes to
            // three, and the new pages start zero-filled at 1024 × 1024 RGB.
            if ((size_t)L->Page > Images.size())
                Images.resize((size_t)L->Page, std::vector<uint8_t>((size_t)PageSize * PageSize * 3));
            std::vector<uint8_t> &Image = Images[(size_t)L->Page - 1];
            // Row Y of a Width-wide RGB lightmap lands at byte ((PageY + Y) · 1024 + PageX) · 3 of
            // its page. A lightmap used by several faces is simply copied again.
            for (int Y = 0; Y < L->Height; Y++)
                memcpy(&Image[((size_t)(L->PageY + Y) * PageSize + L->PageX) * 3],
                       (uint8_t *)L->Buffers[0] + (size_t)Y * L->Width * 3, (size_t)L->Width * 3);
        }
        Pages.resize(Images.size());
        // Pages[I] is the GL name for driver page I + 1, which is the index that Build's groups
        // use.
        glGenTextures((GLsizei)Pages.size(), Pages.data());
        for (size_t I = 0; I < Pages.size(); I++) {
            glBindTexture(GL_TEXTURE_2D, Pages[I]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, PageSize, PageSize, 0, GL_RGB, GL_UNSIGNED_BYTE, Images[I].data());
        }
        return true;
    }

    bool Build(const std::vector<Call> &Calls)
    {
        Entry(GenBuffers, "glGenBuffers");
        Entry(BindBuffer, "glBindBuffer");
        Entry(BufferData, "glBufferData");
        Entry(DeleteBuffers, "glDeleteBuffers");
        Entry(ActiveTexture, "glActiveTexture");
        Entry(ClientActiveTexture, "glClientActiveTexture");
        // On failure nothing has been created, so no pages or buffers exist yet.
        if (!GenBuffers || !BindBuffer || !BufferData || !ActiveTexture || !ClientActiveTexture)
            return false;
        MakePages(Calls);
        std::map<std::pair<GLuint, int32_t>, std::vector<PlainVertex>> Sorted;
        std::vector<std::pair<GLuint, int32_t>>                         Order;  /* of first use: front to back */
        for (const Call &C : Calls) {
            THandleData *H = C.Type == Call::WORLD ? (THandleData *)C.Texture : nullptr;
            THandleData *L = H && C.Lightmap ? (THandleData *)C.Lightmap->THandle : nullptr;
            // Sent to the driver in Rest: non-world calls, faces flagged RF_ALPHA, textures with
            // alpha, and lightmaps that are not on a page. A world face with no lightmap stays
            // here and goes to the page-0 group.
            if (!H || (C.Flags & RF_ALPHA) || H->HasAlpha || (L && !L->Page)) {
                Rest.push_back(C);
                continue;
            }
            std::pair<GLuint, int32_t> Key = { H->TextureName, L ? L->Page : 0 };
            // Order records first appearance, because the map alone would iterate sorted by
            // texture name instead of in drawing order.
            if (!Sorted.count(Key))
                Order.push_back(Key);
            std::vector<PlainVertex> &Out = Sorted[Key];
            std::vector<PlainVertex>  Fan;
            for (const TLVertex &P : C.Pts) {
                // W is 1/Z, and it doubles as q for both texture units.
                float       W = 1.0f / P.Z;
                PlainVertex V = { P.X, P.Y, W - 1, { Byte(P.R), Byte(P.G), Byte(P.B), 255 }, {}, {} };
                // Texel units are scaled into 0–1 texture space. For example, U = 64 with
                // DrawScaleU 1, ShiftU 0 and InvScaleU 1/64 gives S = 1.
                float S = (P.U / C.Tex.DrawScaleU + C.Tex.ShiftU) * H->InvScaleU;
                float T = (P.V / C.Tex.DrawScaleV + C.Tex.ShiftV) * H->InvScaleV;
                V.Tex[0] = S * W, V.Tex[1] = T * W, V.Tex[3] = W;
                if (L) {
                    // Sixteen world units per lightmap texel, offset into the page. For example,
                    // MinU 32, U 48 and PageX 100 give (100 + (48 − 24)/16)/1024 = 101.5/1024 ≈
                    // 0.0991.
                    float LS = (L->PageX + (P.U - (C.Lightmap->MinU - 8)) / 16.0f) / PageSize;
                    float LT = (L->PageY + (P.V - (C.Lightmap->MinV - 8)) / 16.0f) / PageSize;
                    V.Light[0] = LS * W, V.Light[1] = LT * W;
                }
                // Set whether or not a lightmap exists, so unit 1's q is W rather than zero.
                V.Light[3] = W;
                Fan.push_back(V);
            }
            // Splits each n-gon into n − 2 triangles fanned from vertex 0: a hexagon gives 4
            // triangles and 12 vertices.
            for (size_t I = 1; I + 1 < Fan.size(); I++) {
                Out.push_back(Fan[0]);
                Out.push_back(Fan[I]);
                Out.push_back(Fan[I + 1]);
            }
        }
        for (const auto &Key : Order) {
            const std::vector<PlainVertex> &Vertices = Sorted[Key];
            // Page 0 maps to texture 0. Any other page indexes Pages[page − 1].
            Group G = { Key.first, Key.second ? Pages[(size_t)Key.second - 1] : 0, 0, (GLsizei)Vertices.size() };
            GenBuffers(1, &G.Buffer);
            BindBuffer(GL_ARRAY_BUFFER, G.Buffer);
            // Uploaded once. Sorted is local, so the vertices live only in the GL buffer after
            // Build.
            BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(Vertices.size() * sizeof(PlainVertex)), Vertices.data(),
                       GL_STATIC_DRAW);
            Groups.push_back(G);
        }
        // Unbinding matters here: while a buffer is bound, later client-memory vertex pointers,
        // such as the driver's, would be read as offsets into it.
        BindBuffer(GL_ARRAY_BUFFER, 0);
        return true;
    }

    // Blending is turned off and depth testing on for the opaque groups. Units 0 and 1 each get a
    // texture and coordinates, and every group costs only its binds and one draw.
    void Draw()
    {
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        ActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        ActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // The client-active unit selects which unit's coordinate array is enabled or pointed. It
        // is separate from ActiveTexture, which selects the unit for binds and enables.
        ClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        ClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        const GLsizei Stride = sizeof(PlainVertex);
        for (const Group &G : Groups) {
            glBindTexture(GL_TEXTURE_2D, G.Texture);
            ActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, G.Page);
            ActiveTexture(GL_TEXTURE0);
            BindBuffer(GL_ARRAY_BUFFER, G.Buffer);
            // With the group's buffer bound, these offsets address the buffer rather than client
            // memory.
            glVertexPointer(3, GL_FLOAT, Stride, (void *)offsetof(PlainVertex, X));
            glColorPointer(4, GL_UNSIGNED_BYTE, Stride, (void *)offsetof(PlainVertex, Color));
            ClientActiveTexture(GL_TEXTURE1);
            // Four components, so unit 1 also divides by q = W.
            glTexCoordPointer(4, GL_FLOAT, Stride, (void *)offsetof(PlainVertex, Light));
            ClientActiveTexture(GL_TEXTURE0);
            glTexCoordPointer(4, GL_FLOAT, Stride, (void *)offsetof(PlainVertex, Tex));
            glDrawArrays(GL_TRIANGLES, 0, G.Count);
        }
        BindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        ClientActiveTexture(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        ClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Only unit 1's texturing is turned off and blending turned back on. Unit 0 texturing and
        // the depth test stay enabled for the driver calls that follow.
        ActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        ActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
    }

    // Texture names from the driver's handles are not deleted here; only our buffers and pages
    // are.
    void Free()
    {
        for (const Group &G : Groups)
            DeleteBuffers(1, &G.Buffer);
        glDeleteTextures((GLsizei)Pages.size(), Pages.data());
    }
};

/* Arg 0: (a) through Finch.dll; 1: (b) plain GL. */
void BM_Replay(benchmark::State &State)
{
    // Only this build's FINCH_DIR is used; the baseline does not take part in the replay.
    Bound B;
    if (const char *Failure = B.Bind(FINCH_DIR)) {
        State.SkipWithError(Failure);
        return;
    }
    DriverTable *T = B.E->DriverTable;
    std::vector<std::vector<Call>> Frames(B.At.size());
    // Renders each view once before recording, so textures are already attached and the recorded
    // frames are steady-state ones.
    for (size_t V = 0; V < B.At.size(); V++)
        B.Frame(V);
    // Copies the whole table, then replaces four entries with the recorders.
    Original = *T;
    T->DrawWorldPoly = RecordWorld, T->DrawTexturedPoly = RecordTextured;
    T->DrawGouraudPoly = RecordGouraud, T->DrawScreenBitmap = RecordBitmap;
    // Each view's calls go into its own list, so a replay of view V redraws exactly that frame.
    for (size_t V = 0; V < B.At.size(); V++) {
        Recording = &Frames[V];
        B.Frame(V);
    }
    *T = Original;
    // Stays installed for the rest of the benchmark, so replays use the lightmap records as
    // recorded and report nothing as changed.
    T->LightmapSetup = StaticLight;

    bool                    Plain = State.range(0) != 0;
    std::vector<PlainFrame> Built(Frames.size());
    // Only the plain-GL argument builds buffers. The other argument keeps empty PlainFrames, whose
    // Free has nothing to release.
    for (size_t V = 0; Plain && V < Frames.size(); V++)
        if (!Built[V].Build(Frames[V])) {
            State.SkipWithError("no vertex buffers in this GL");
            return;
        }
    size_t N = 0;
    double Triangles = 0;
    // Every world call counts as n − 2 triangles, including see-through ones. The total is
    // averaged per view below: a quad counts 2 and a hexagon 4.
    for (const auto &F : Frames)
        for (const Call &C : F)
            Triangles += C.Type == Call::WORLD ? (double)C.Pts.size() - 2 : 0;
    double Start = Now(), Cpu = CpuNow();
    for (auto _ : State) {
        // Views cycle by iteration number, as in Bound::Frame.
        size_t V = N++ % Frames.size();
        T->SceneBegin(1, 1, nullptr);
        if (Plain) {
            // Opaque groups are drawn first. Rest then goes through the driver in its recorded
            // order, so see-through faces, sprites and 2D land over them.
            Built[V].Draw();
            Replay(T, Built[V].Rest);
        } else {
            Replay(T, Frames[V]);
        }
        T->SceneEnd();
    }
    // Finishes queued GL work before the clock is read, as in LevelViews.
    glFinish();
    double Frame = (Now() - Start) / (double)N;
    State.counters["cpu_ms"] = (CpuNow() - Cpu) * 1000.0 / (double)N;
    State.counters["fps"] = 1.0 / Frame;
    State.counters["world_triangles"] = Triangles / (double)Frames.size();
    // Runs while the GL context from B is still current, before B's destructor releases the level.
    for (PlainFrame &F : Built)
        F.Free();
}
BENCHMARK(BM_Replay)->ArgName("plain_gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0)
    ->UseRealTime();

} // namespace
