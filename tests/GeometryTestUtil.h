/*
 * Helpers shared by the geometry tests: seeded random values and
 * comparisons with readable failure messages.
 */
#ifndef LANTERN_TESTS_GEOMETRYTESTUTIL_H
#define LANTERN_TESTS_GEOMETRYTESTUTIL_H

#include "Support/Quat.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>

/* Every property test draws from the same seed, so failures repeat. */
class GeometryRandom {
public:
    /* All draws share Engine, so a given seed yields the same values only if the calls happen in
       the same order. */
    explicit GeometryRandom(unsigned Seed = 20261215u) : Engine(Seed) {}

    float Uniform(float Low, float High)
    {
        return std::uniform_real_distribution<float>(Low, High)(Engine);
    }
    Vec3 Point(float Extent)
    {
        return Vec3{ Uniform(-Extent, Extent), Uniform(-Extent, Extent), Uniform(-Extent, Extent) };
    }
    Quat UnitQuat()
    {
        /* Four independent normal components give a direction spread evenly over all rotations
           once normalized. */
        std::normal_distribution<float> Normal;
        Quat Q;
        do {
            Quat_Set(&Q, Normal(Engine), Normal(Engine), Normal(Engine), Normal(Engine));
        } while (Quat_Normalize(&Q) < 0.01f);
        return Q;
    }
    /* A rotation and a translation. */
    Transform Rigid(float Extent)
    {
        Quat Q = UnitQuat();
        Transform X;
        Quat_ToMatrix(&Q, &X);
        /* T is assigned after Quat_ToMatrix, so the random translation is what X keeps. */
        X.T = Point(Extent);
        return X;
    }

private:
    std::mt19937 Engine;
};

/* Returns a gtest assertion result so a failing EXPECT_TRUE prints both vectors. */
inline ::testing::AssertionResult VecNear(const Vec3 &A, const Vec3 &B, float Tolerance)
{
    if (Vec3_Compare(&A, &B, Tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") vs ("
                                         << B.X << ", " << B.Y << ", " << B.Z << ")";
}

inline ::testing::AssertionResult TransformNear(const Transform &A, const Transform &B,
                                                float Tolerance)
{
    /* Checks the 3x3 part entry by entry and reports only the first entry off by more than
       Tolerance. */
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            if (fabsf(A.M[Row][Column] - B.M[Row][Column]) > Tolerance)
                return ::testing::AssertionFailure()
                       << "M[" << Row << "][" << Column << "] " << A.M[Row][Column] << " vs "
                       << B.M[Row][Column];
    /* The translation is compared only once every matrix entry has matched. */
    return VecNear(A.T, B.T, Tolerance);
}

#endif
