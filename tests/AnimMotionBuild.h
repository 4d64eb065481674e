/*
 * Seeded random motions for the round-trip tests, the fuzz seeds and the
 * benchmarks: leaves with names, events and every kind of key list.
 */
#ifndef LANTERN_TESTS_ANIMMOTIONBUILD_H
#define LANTERN_TESTS_ANIMMOTIONBUILD_H

#include "Actor/Motion.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <random>

/* A path of the given kinds with Keys keys; uniform ones on a grid of
   eighths, the others at random times. */
inline Path *RandomPath(std::mt19937 &Random, int32_t TranslationCode, int32_t RotationCode, int Looped, int Keys,
                        bool Uniform)
{
    std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
    Path *P = Path_Create(TranslationCode, RotationCode, Looped);
    float Time = (float)(Random() % 8) / 8.0f;
    float Step = (float)(1 + Random() % 8) / 8.0f;
    for (int I = 0; P && I < Keys; I++) {
        Transform X;
        Vec3      Axis = { Unit(Random), Unit(Random), Unit(Random) };
        if (Vec3_Normalize(&Axis) == 0.0f)
            Axis = { 0.0f, 1.0f, 0.0f };
        Quat Q;
        Quat_SetFromAxisAngle(&Q, &Axis, 3.0f * Unit(Random));
        Quat_ToMatrix(&Q, &X);
        X.T = { 10.0f * Unit(Random), 10.0f * Unit(Random), 10.0f * Unit(Random) };
        Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, Time, &X);
        Time += Uniform ? Step : 0.05f + 0.5f * (Unit(Random) + 1.0f);
    }
    return P;
}

/* A leaf of Paths paths, cycling through every pair of kinds. */
inline Motion *RandomLeaf(uint32_t Seed, int Paths, int Keys, bool Names, bool Events)
{
    static const int32_t Translations[] = { PATH_TRANSLATE_LINEAR, PATH_TRANSLATE_HERMITE,
                                            PATH_TRANSLATE_HERMITE_ZERO };
    static const int32_t Rotations[] = { PATH_ROTATE_LINEAR, PATH_ROTATE_SPHERICAL, PATH_ROTATE_SQUAD };
    std::mt19937 Random(Seed);
    Motion      *M = Motion_Create(Names);
    char         Name[32];

    if (!M)
        return nullptr;
    snprintf(Name, sizeof(Name), "motion %u", Seed);
    Motion_SetName(M, Name);
    for (int I = 0; I < Paths; I++) {
        Path *P = RandomPath(Random, Translations[I % 3], Rotations[(I / 3) % 3], (int)(Random() % 2),
                             Keys > 0 ? Keys : 1 + (int)(Random() % 6), Random() % 2 == 0);
        snprintf(Name, sizeof(Name), "bone%02d", I);
        Motion_AddPath(M, P, Names ? Name : nullptr, nullptr);
        Path_Destroy(&P);
    }
    for (int I = 0; Events && I < 4; I++) {
        snprintf(Name, sizeof(Name), "event %d", (int)(Random() % 100));
        Motion_InsertEvent(M, (float)I * 0.75f, Name);
    }
    return M;
}

#endif
