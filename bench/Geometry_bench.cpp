/*
 * Transforming and projecting arrays of points and driver vertices
 * (points per second), and clipping polygons against a five-plane frustum
 * (polygons per second).
 */
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/PolyClip.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <random>
#include <vector>

namespace {

// A 640 × 480 screen with bounds 0, 639, 0, 479, matching Finch_bench's window.
const EngineRect Screen = { 0, 639, 0, 479 };

// Fixed seed 1215, so every run and every benchmark gets the same points, spread uniformly in a
// cube of ±Extent.
std::vector<Vec3> RandomPoints(int Count, float Extent)
{
    std::mt19937 Engine(1215);
    std::uniform_real_distribution<float> Coordinate(-Extent, Extent);
    std::vector<Vec3> Points(Count);
    for (Vec3 &P : Points)
        P = Vec3{ Coordinate(Engine), Coordinate(Engine), Coordinate(Engine) };
    return Points;
}

// Shared by the point benchmarks, the camera and the polygon generator, so the polygons sit where
// this camera looks.
Transform SomeView()
{
    Vec3 Angles = { 0.3f, -1.1f, 0.2f };
    Transform X;
    Transform_SetEulerAngles(&X, &Angles);
    Transform_Translate(&X, 120, 40, -300);
    return X;
}

/* A camera looking into the cloud of points, with a far plane. */
Camera *SomeCamera()
{
    Camera *C = Camera_Create(2.0f, &Screen);
    Transform View = SomeView();
    Camera_SetWorldSpaceXForm(C, &View);
    Camera_SetFarClip(C, 1, 400);
    return C;
}

// The kIsRate counter is divided by elapsed time. For example, 1024 points × 10,000 iterations in
// 0.5 s gives about 20.5 million points/s.
void CountItems(benchmark::State &State, int64_t PerIteration, const char *Name)
{
    int64_t Items = int64_t(State.iterations()) * PerIteration;
    State.SetItemsProcessed(Items);
    State.counters[Name] = benchmark::Counter(double(Items), benchmark::Counter::kIsRate);
}

void BM_TransformPoints(benchmark::State &State)
{
    int Count = int(State.range(0));
    std::vector<Vec3> In = RandomPoints(Count, 500), Out(Count);
    Transform X = SomeView();
    for (auto _ : State) {
        Transform_Points(&X, In.data(), Out.data(), Count);
        // DoNotOptimize and ClobberMemory together keep the stores into Out from being dropped as
        // unused.
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    CountItems(State, Count, "points/s");
}
BENCHMARK(BM_TransformPoints)->Arg(64)->Arg(1024)->Arg(16384);

void BM_CameraTransformAndProjectPoints(benchmark::State &State)
{
    int Count = int(State.range(0));
    std::vector<Vec3> In = RandomPoints(Count, 500), Out(Count);
    Camera *C = SomeCamera();
    for (auto _ : State) {
        Camera_TransformAndProjectArray(C, In.data(), Out.data(), Count);
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    CountItems(State, Count, "points/s");
    Camera_Destroy(&C);
}
BENCHMARK(BM_CameraTransformAndProjectPoints)->Arg(64)->Arg(1024)->Arg(16384);

void BM_CameraTransformAndProjectVertices(benchmark::State &State)
{
    int Count = int(State.range(0));
    std::vector<Vec3> Points = RandomPoints(Count, 500);
    std::vector<TLVertex> In(Count), Out(Count);
    for (int Index = 0; Index < Count; Index++)
        In[Index] = TLVertex{ Points[Index].X, Points[Index].Y, Points[Index].Z,
                              0.5f, 0.25f, 255, 128, 64, 255 };
    Camera *C = SomeCamera();
    for (auto _ : State) {
        Camera_TransformAndProjectVertices(C, In.data(), Out.data(), Count);
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    CountItems(State, Count, "points/s");
    Camera_Destroy(&C);
}
BENCHMARK(BM_CameraTransformAndProjectVertices)->Arg(64)->Arg(1024)->Arg(16384);

/*
 * World-space quads and hexagons scattered around the view: some wholly
 * inside, some crossing the edges, some culled, as a frame of faces is.
 */
std::vector<std::vector<TLVertex>> RandomPolygons(int Count)
{
    // Fixed seed 77, so the same polygons are produced on every run.
    std::mt19937 Engine(77);
    std::uniform_real_distribution<float> Unit(-1, 1);
    std::vector<Vec3> Centers = RandomPoints(Count, 300);
    std::vector<std::vector<TLVertex>> Polygons(Count);
    Transform View = SomeView();
    for (int Index = 0; Index < Count; Index++) {
        // Odd indices get hexagons and even ones quads, so the set is half of each.
        int Sides = Index % 2 ? 6 : 4;
        // Unit lies in [−1, 1), so Radius lies in [10, 90).
        float Radius = 10 + 40 * (Unit(Engine) + 1);
        Vec3 Center;
        // Only the centre goes through SomeView. The sides are laid out around it at a constant Z,
        // with U, V set to the cosine and sine of each corner's angle.
        Transform_Point(&View, &Centers[Index], &Center);
        for (int Side = 0; Side < Sides; Side++) {
            float A = 6.2831853f * Side / Sides;
            Polygons[Index].push_back(TLVertex{ Center.X + Radius * cosf(A),
                                                Center.Y + Radius * sinf(A), Center.Z,
                                                cosf(A), sinf(A), 255, 255, 255, 255 });
        }
    }
    return Polygons;
}

void BM_ClipToFrustum(benchmark::State &State)
{
    const int Count = 1024;
    Camera *C = SomeCamera();
    Frustum Local, World;
    // The frustum is built in camera space, then moved into world space for clipping world
    // polygons.
    Frustum_FromCamera(C, &Local);
    Frustum_ToWorld(&Local, C, &World);
    std::vector<std::vector<TLVertex>> Polygons = RandomPolygons(Count);
    TLVertex Verts[POLY_MAX_VERTS];
    int Kept = 0;
    for (auto _ : State) {
        Kept = 0;
        for (const std::vector<TLVertex> &Polygon : Polygons) {
            int N = int(Polygon.size());
            // Clipping works in place and rewrites N, so each polygon is copied into scratch on
            // every iteration.
            for (int Index = 0; Index < N; Index++)
                Verts[Index] = Polygon[Index];
            // The mask sets one bit per plane: with five planes, (1 << 5) − 1 = 0x1F tests all of
            // them.
            Kept += Poly_ClipToFrustum(&World, (1u << World.Count) - 1, Verts, &N);
            benchmark::DoNotOptimize(Verts);
        }
    }
    CountItems(State, Count, "polygons/s");
    // Only the last iteration's count survives, because Kept is reset on each one.
    State.counters["kept"] = Kept;
    Camera_Destroy(&C);
}
BENCHMARK(BM_ClipToFrustum);

/* The world-face path: position and u, v, r, g, b, one plane at a time. */
void BM_ClipToPlanesFullAttributes(benchmark::State &State)
{
    const int Count = 1024;
    Camera *C = SomeCamera();
    Frustum Local, World;
    Frustum_FromCamera(C, &Local);
    Frustum_ToWorld(&Local, C, &World);
    std::vector<std::vector<TLVertex>> Polygons = RandomPolygons(Count);
    Vec3 Pos[2][POLY_MAX_VERTS];
    PolyUVRGB Attr[2][POLY_MAX_VERTS];
    for (auto _ : State) {
        for (const std::vector<TLVertex> &Polygon : Polygons) {
            // Two buffers are used in turn: each plane reads Pos[Current] and writes the other,
            // then Current flips, so after k planes the result is in Pos[k % 2].
            int N = int(Polygon.size()), Current = 0;
            for (int Index = 0; Index < N; Index++) {
                const TLVertex &V = Polygon[Index];
                Pos[0][Index] = Vec3{ V.X, V.Y, V.Z };
                Attr[0][Index] = PolyUVRGB{ V.U, V.V, V.R, V.G, V.B };
            }
            // Stops as soon as fewer than three vertices remain, since nothing is left to clip.
            for (int Plane = 0; Plane < World.Count && N > 2; Plane++) {
                Poly_ClipToPlaneUVRGB(&World.Planes[Plane], Pos[Current], Pos[1 - Current],
                                      Attr[Current], Attr[1 - Current], N, &N);
                Current = 1 - Current;
            }
            benchmark::DoNotOptimize(Pos);
            benchmark::DoNotOptimize(Attr);
        }
    }
    CountItems(State, Count, "polygons/s");
    Camera_Destroy(&C);
}
BENCHMARK(BM_ClipToPlanesFullAttributes);

/* Motions blend a rotation per bone per frame. */
void BM_QuatSlerp(benchmark::State &State)
{
    const int Count = 1024;
    // Four normally distributed components, once normalised, give uniformly random unit
    // quaternions; the seed is fixed.
    std::mt19937 Engine(5);
    std::normal_distribution<float> Normal;
    std::vector<Quat> From(Count), To(Count), Out(Count);
    for (int Index = 0; Index < Count; Index++) {
        Quat_Set(&From[Index], Normal(Engine), Normal(Engine), Normal(Engine), Normal(Engine));
        Quat_Set(&To[Index], Normal(Engine), Normal(Engine), Normal(Engine), Normal(Engine));
        Quat_Normalize(&From[Index]);
        Quat_Normalize(&To[Index]);
    }
    for (auto _ : State) {
        for (int Index = 0; Index < Count; Index++)
            Quat_Slerp(&From[Index], &To[Index], 0.3f, &Out[Index]);
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    CountItems(State, Count, "rotations/s");
}
BENCHMARK(BM_QuatSlerp);

} // namespace
