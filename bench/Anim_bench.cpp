/*
 * Motion sampling and reading.  A 60-bone leaf (hermite translations,
 * squad rotations, 30 keys a second for two seconds) sampled at random
 * times, in bone samples per second, beside a bare loop that only does the
 * final slerp and lerp for the same keys: the floor any sampler pays.  A
 * compound motion blending four such leaves.  Reading the leaf's binary
 * form from memory, in bytes per second, beside memcpy of its bytes.
 */
#include "Actor/Motion.h"
#include "Actor/Path.h"
#include "VFile/VFile.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

// KEYS keys at RATE per second put the last key at 59 / 30, about 1.967 s. RandomTimes and the
// frame index in BM_SlerpLerpFloor are both bounded by this.
const int   BONES = 60;
const int   KEYS  = 60;
const float RATE  = 30.0f;

// Builds a Motion with BONES paths, each turning about its own random unit axis, with a random
// translation at every key. The result depends only on Seed, so BM_SampleLeaf and LeafBinary, both
// seeded with 1, measure the same leaf.
Motion *MakeLeaf(uint32_t Seed)
{
    std::mt19937                          Random(Seed);
    std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
    Motion                               *M = Motion_Create(1);
    for (int B = 0; B < BONES; B++) {
        Path *P    = Path_Create(PATH_TRANSLATE_HERMITE, PATH_ROTATE_SQUAD, 0);
        Vec3  Axis = { Unit(Random), Unit(Random), Unit(Random) };
        Vec3_Normalize(&Axis);
        for (int K = 0; K < KEYS; K++) {
            Quat      Q;
            Transform X;
            // The angle swings smoothly with K and is offset per bone by B, plus up to 0.1 rad of
            // jitter. Neighbouring keys therefore differ, and the squad rotation has a curve to
            // follow.
            Quat_SetFromAxisAngle(&Q, &Axis, 0.8f * sinf((float)K * 0.2f + (float)B) + 0.1f * Unit(Random));
            Quat_ToMatrix(&Q, &X);
            // The rotation is kept in X while its translation is replaced with a random point in
            // [-1, 1] cubed.
            X.T = { Unit(Random), Unit(Random), Unit(Random) };
            // Key K sits at K / RATE seconds: K = 30 lands at 1.0 s.
            Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, (float)K / RATE, &X);
        }
        char Name[16];
        // This gives names "bone00" to "bone59", well inside the 16-byte buffer.
        snprintf(Name, sizeof(Name), "bone%02d", B);
        Motion_AddPath(M, P, Name, nullptr);
        Path_Destroy(&P);
    }
    return M;
}

std::vector<float> RandomTimes(size_t Count)
{
    std::mt19937                          Random(99);
    // uniform_real_distribution draws from [0, 59/30). Frame = Time * RATE is therefore below 59,
    // so From + 1 in the floor stays within a bone's 60 keys. The fixed seed 99 gives every
    // benchmark the same times.
    std::uniform_real_distribution<float> Time(0.0f, (float)(KEYS - 1) / RATE);
    std::vector<float>                    Times(Count);
    for (float &T : Times)
        T = Time(Random);
    return Times;
}

void BM_SampleLeaf(benchmark::State &State)
{
    Motion                  *M     = MakeLeaf(1);
    const std::vector<float> Times = RandomTimes(4096);
    size_t                   Next  = 0;
    for (auto _ : State) {
        // Because 4096 is a power of two, masking with 4095 cycles through the 4096 times and
        // keeps the index in range however large Next grows.
        float Time = Times[Next++ & 4095];
        for (int B = 0; B < BONES; B++) {
            Quat Q;
            Vec3 V;
            Motion_SampleByIndex(M, B, Time, &Q, &V);
            benchmark::DoNotOptimize(Q);
            benchmark::DoNotOptimize(V);
        }
    }
    // Each iteration samples all BONES bones at one time, so items count bone samples.
    State.SetItemsProcessed((int64_t)State.iterations() * BONES);
    Motion_Destroy(&M);
}
BENCHMARK(BM_SampleLeaf);

/* Only the last step of sampling: keys found, fraction known. */
void BM_SlerpLerpFloor(benchmark::State &State)
{
    std::mt19937                          Random(1);
    std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
    // Keys are laid out bone-major: bone B, key K lives at B * KEYS + K.
    std::vector<Quat>                     Rotations((size_t)BONES * KEYS);
    std::vector<Vec3>                     Translations((size_t)BONES * KEYS);
    for (size_t K = 0; K < Rotations.size(); K++) {
        Vec3 Axis = { 0.0f, 1.0f, 0.0f };
        Quat_SetFromAxisAngle(&Rotations[K], &Axis, Unit(Random));
        Translations[K] = { Unit(Random), Unit(Random), Unit(Random) };
    }
    const std::vector<float> Times = RandomTimes(4096);
    size_t                   Next  = 0;
    for (auto _ : State) {
        // For example, a time of 0.51 s gives Frame 15.3, From 15 and U about 0.3. A time of
        // exactly 1.0 s gives From 30 and U 0.
        float Frame = Times[Next++ & 4095] * RATE;
        int   From  = (int)Frame;
        float U     = Frame - (float)From;
        for (int B = 0; B < BONES; B++) {
            size_t At = (size_t)B * KEYS + (size_t)From;
            Quat   Q;
            Vec3   V, D;
            Quat_SlerpDirect(&Rotations[At], &Rotations[At + 1], U, &Q);
            Vec3_Subtract(&Translations[At + 1], &Translations[At], &D);
            // V = T[At] + U * (T[At+1] - T[At]): the plain lerp between the two keys.
            Vec3_MultiplyAdd(&Translations[At], U, &D, &V);
            benchmark::DoNotOptimize(Q);
            benchmark::DoNotOptimize(V);
        }
    }
    State.SetItemsProcessed((int64_t)State.iterations() * BONES);
}
BENCHMARK(BM_SlerpLerpFloor);

void BM_SampleCompound(benchmark::State &State)
{
    Motion *C = Motion_Create(1);
    for (uint32_t L = 0; L < 4; L++) {
        Motion *Leaf = MakeLeaf(L + 1);
        // Each leaf comes from its own seed (1 to 4), so the four children differ. The parameters
        // passed with it step by L.
        Motion_AddSubMotion(C, Leaf, 1.0f + 0.1f * (float)L, 0.0f, 0.0f, 0.25f * (float)L, 2.0f, 1.0f, nullptr,
                            nullptr);
        Motion_Destroy(&Leaf);
    }
    const std::vector<float> Times = RandomTimes(4096);
    size_t                   Next  = 0;
    for (auto _ : State) {
        float Time = Times[Next++ & 4095];
        for (int B = 0; B < BONES; B++) {
            Quat Q;
            Vec3 V;
            Motion_SampleByIndex(C, B, Time, &Q, &V);
            benchmark::DoNotOptimize(Q);
        }
    }
    State.SetItemsProcessed((int64_t)State.iterations() * BONES);
    Motion_Destroy(&C);
}
BENCHMARK(BM_SampleCompound);

const std::vector<uint8_t> &LeafBinary()
{
    // The bytes are built on the first call and cached. BM_ReadBinaryMotion and
    // BM_MemcpyMotionBytes therefore see the same leaf and the same byte count.
    static std::vector<uint8_t> Bytes;
    if (Bytes.empty()) {
        Motion          *M       = MakeLeaf(1);
        // An empty context opens a fresh memory file in create mode. After the write,
        // VFS_GetContext fills in Data and Size.
        VFSMemoryContext Context = { nullptr, 0 };
        VFSFile         *File    = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
        Motion_WriteBinary(M, File);
        VFS_GetContext(File, &Context, sizeof(Context));
        // The bytes are copied out before VFS_Close and Motion_Destroy run.
        Bytes.assign((uint8_t *)Context.Data, (uint8_t *)Context.Data + Context.Size);
        VFS_Close(File);
        Motion_Destroy(&M);
    }
    return Bytes;
}

void BM_ReadBinaryMotion(benchmark::State &State)
{
    const std::vector<uint8_t> &Bytes = LeafBinary();
    for (auto _ : State) {
        // A new read-mode memory file over the cached bytes is opened every iteration, so each
        // read starts at the beginning. The open and close are part of the timed cost.
        VFSMemoryContext Context = { (void *)Bytes.data(), (int32_t)Bytes.size() };
        VFSFile         *File    = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
        Motion          *M       = Motion_Read(File);
        benchmark::DoNotOptimize(M);
        Motion_Destroy(&M);
        VFS_Close(File);
    }
    State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_ReadBinaryMotion);

void BM_MemcpyMotionBytes(benchmark::State &State)
{
    const std::vector<uint8_t> &Bytes = LeafBinary();
    std::vector<uint8_t>        Copy(Bytes.size());
    for (auto _ : State) {
        memcpy(Copy.data(), Bytes.data(), Bytes.size());
        // ClobberMemory keeps the copy from being dropped as unused.
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_MemcpyMotionBytes);

} // namespace
