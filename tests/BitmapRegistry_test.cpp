/*
 * Bitmap registries and the engine's screen bitmaps, with the in-process
 * test driver holding the driver copies.
 */
#include "Bitmap/Bitmap.h"
#include "Bitmap/BitmapRecord.h"
#include "BitmapTestDriver.h"
#include "Engine/BitmapList.h"
#include "Engine/EngineRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"
#include "TestDrivers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The test driver offers two formats: 24-bit RGB for 2D use with a colour key, and 32-bit ABGR
// preferred for 3D.
const std::vector<DriverPixelFormat> Formats = {
    { PIXFMT_24BIT_RGB, DPF_2D | DPF_CAN_COLORKEY },
    { PIXFMT_32BIT_ABGR, DPF_3D | DPF_PREFERRED_3D },
};

// Node pools are started before the registry is made, since creation fails without them. TearDown
// destroys the registry, then releases the caller references in Own, and checks that no driver
// handles or hash nodes remain.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorLog_Clear();
        ASSERT_EQ(NodePools_Startup(), 1);
        Driver = TestDriver::Reset(Formats);
        R = BitmapRegistry_Create();
        ASSERT_NE(R, nullptr);
    }
    void TearDown() override
    {
        if (R) {
            EXPECT_EQ(BitmapRegistry_Destroy(R), 1);
        }
        for (Bitmap *&B : Own)
            Bitmap_Destroy(&B);
        EXPECT_EQ(TestDriver::LiveHandles(), 0);
        EXPECT_EQ(NodePools_GetHashPool()->LiveCount, 0);
        NodePools_Shutdown();
    }
    // Makes a bitmap holding one caller reference, which TearDown releases.
    Bitmap *Make(int32_t W = 8, int32_t H = 8)
    {
        Own.push_back(Bitmap_Create(W, H, 1, PIXFMT_24BIT_RGB));
        return Own.back();
    }

    DriverTable          *Driver = nullptr;
    BitmapRegistry       *R = nullptr;
    std::vector<Bitmap *> Own;
};

TEST_F(Registry, ThreeAddsOneEntryAndTheLastRemovalDetaches)
{
    Bitmap *B = Make();
    // Add answers 1 only when the bitmap gets a new entry. Repeats answer 0 and just count another
    // use, and each use holds one reference on the bitmap.
    EXPECT_EQ(BitmapRegistry_Add(R, B), 1);
    EXPECT_EQ(BitmapRegistry_Add(R, B), 0);
    EXPECT_EQ(BitmapRegistry_Add(R, B), 0);
    EXPECT_EQ(BitmapRegistry_Count(R), 1);
    EXPECT_EQ(BitmapRegistry_GetUses(R, B), 3);
    EXPECT_EQ(BitmapRegistry_GetRefTotal(R), 3);
    EXPECT_EQ(B->RefCount, 1 + 3);          /* the caller's and three uses */

    EXPECT_EQ(BitmapRegistry_CountAttached(R), 0);
    ASSERT_EQ(BitmapRegistry_AttachAll(R, Driver, 1.0f), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(R), 1);

    // Remove answers 1 only when the last use goes. Earlier removals drop a use and its reference
    // but leave the driver copy attached.
    EXPECT_EQ(BitmapRegistry_Remove(R, B), 0);
    EXPECT_EQ(BitmapRegistry_Remove(R, B), 0);
    EXPECT_NE(Bitmap_GetTHandle(B), nullptr);           /* still used once */
    EXPECT_EQ(B->RefCount, 1 + 1);
    EXPECT_EQ(BitmapRegistry_Remove(R, B), 1);
    EXPECT_EQ(Bitmap_GetTHandle(B), nullptr);
    EXPECT_EQ(B->RefCount, 1);
    EXPECT_FALSE(BitmapRegistry_Has(R, B));
    EXPECT_EQ(BitmapRegistry_Count(R), 0);
    EXPECT_EQ(BitmapRegistry_GetRefTotal(R), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(Registry, RemovingAStrangerChangesNothing)
{
    Bitmap *Member = Make(), *Stranger = Make();
    BitmapRegistry_Add(R, Member);
    // Removing a bitmap that is not in the registry, or null, answers 0 and touches nothing.
    // Adding null answers −1.
    EXPECT_EQ(BitmapRegistry_Remove(R, Stranger), 0);
    EXPECT_EQ(BitmapRegistry_Remove(R, nullptr), 0);
    EXPECT_EQ(BitmapRegistry_Count(R), 1);
    EXPECT_EQ(Stranger->RefCount, 1);
    EXPECT_EQ(BitmapRegistry_Add(R, nullptr), -1);
    EXPECT_EQ(BitmapRegistry_GetRefTotal(R), 1);
}

TEST_F(Registry, AttachKeepsAnExplicitGammaAndSetGammaMakesOne)
{
    Bitmap *Plain = Make(), *Own1 = Make();
    Bitmap_SetGamma(Own1, 0, 1.5f);
    BitmapRegistry_Add(R, Plain);
    BitmapRegistry_Add(R, Own1);
    // Plain has no gamma of its own, so it takes the 2.0 given to AttachAll; the 1.5 set on Own1
    // beforehand is kept.
    ASSERT_EQ(BitmapRegistry_AttachAll(R, Driver, 2.0f), 1);
    EXPECT_EQ(Bitmap_GetGamma(Plain), 2.0f);
    EXPECT_EQ(Bitmap_GetGamma(Own1), 1.5f);
    EXPECT_EQ(BitmapRegistry_CountAttached(R), 2);

    ASSERT_EQ(BitmapRegistry_SetGamma(R, 1.2f), 1);
    EXPECT_EQ(Bitmap_GetGamma(Plain), 1.2f);
    EXPECT_EQ(Plain->DriverGamma, 1.2f);                /* re-corrected at once */
    ASSERT_EQ(BitmapRegistry_AttachAll(R, Driver, 3.0f), 1);
    EXPECT_EQ(Bitmap_GetGamma(Plain), 1.2f);            /* now explicit */

    // DetachAll releases every driver handle, while the entries themselves stay.
    ASSERT_EQ(BitmapRegistry_DetachAll(R), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(R), 0);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST_F(Registry, AFailedAttachIsReportedAndEndsTheWalk)
{
    Bitmap *B = Make();
    BitmapRegistry_Add(R, B);
    // After this reset the driver has only a lightmap format, so nothing matches B's 2D flag.
    // AttachAll answers 0, and the last log entry, code −1, names BitmapList.
    TestDriver::Reset({ { PIXFMT_24BIT_RGB, DPF_LIGHTMAP } });     /* nothing for 2D or 3D */
    Bitmap_SetDriverFlags(B, DPF_2D);
    EXPECT_EQ(BitmapRegistry_AttachAll(R, Driver, 1.0f), 0);
    ASSERT_GE(ErrorLog_GetCount(), 1);
    int32_t     Code;
    const char *Text;
    ErrorLog_GetError(ErrorLog_GetCount() - 1, &Code, &Text);
    EXPECT_EQ(Code, -1);
    EXPECT_NE(std::string(Text).find("BitmapList"), std::string::npos) << Text;
}

TEST_F(Registry, DestroyDetachesAndReleasesEveryUse)
{
    // A is added twice but attached once: driver handles follow entries, not uses, so two bitmaps
    // give two handles.
    Bitmap *A = Make(), *B = Make(16, 16);
    BitmapRegistry_Add(R, A);
    BitmapRegistry_Add(R, A);
    BitmapRegistry_Add(R, B);
    BitmapRegistry_AttachAll(R, Driver, 1.0f);
    EXPECT_EQ(TestDriver::LiveHandles(), 2);
    // Destroy detaches both bitmaps and drops all three uses, leaving only the caller references.
    // Destroying null also answers 1.
    EXPECT_EQ(BitmapRegistry_Destroy(R), 1);
    R = nullptr;
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    EXPECT_EQ(A->RefCount, 1);
    EXPECT_EQ(B->RefCount, 1);
    EXPECT_EQ(BitmapRegistry_Destroy(nullptr), 1);
}

TEST_F(Registry, TheRegistryMayHoldTheLastReference)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    BitmapRegistry_Add(R, B);
    Bitmap *Caller = B;
    Bitmap_Destroy(&Caller);                        /* the registry's use keeps it */
    EXPECT_EQ(BitmapRegistry_AttachAll(R, Driver, 1.0f), 1);
    EXPECT_EQ(BitmapRegistry_Remove(R, B), 1);      /* detached, then freed */
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST_F(Registry, AFullNodePoolRefusesCleanly)
{
    /* The hash-node pool starts with 128 nodes; this registry's sentinels
       take two of them. */
    std::vector<Bitmap *> Many;
    // Fill the pool: 128 nodes less the two sentinels leaves room for 126 adds.
    for (int I = 0; I < NODEPOOL_HASH_FIRST - 2; I++) {
        Many.push_back(Make(1, 1));
        ASSERT_EQ(BitmapRegistry_Add(R, Many.back()), 1);
    }
    Bitmap *Extra = Make(1, 1);
    // With the pool used up, the next add needs new memory. Allowing no allocation makes it fail
    // with −1 and take no reference; once memory is allowed again, the same add succeeds.
    Ram_SetFailAfter(0);
    EXPECT_EQ(BitmapRegistry_Add(R, Extra), -1);
    Ram_SetFailAfter(-1);
    EXPECT_EQ(Extra->RefCount, 1);
    EXPECT_EQ(BitmapRegistry_Count(R), NODEPOOL_HASH_FIRST - 2);
    EXPECT_EQ(BitmapRegistry_Add(R, Extra), 1);
}

TEST(RegistryCreation, FailsCleanlyWithoutMemory)
{
    EXPECT_EQ(BitmapRegistry_Create(), nullptr);        /* no node pools */
    ASSERT_EQ(NodePools_Startup(), 1);
    // The allocation budget rises one step at a time until creation succeeds. Every failed attempt
    // must give back all its hash nodes, and success must come within 50 steps.
    for (int32_t Count = 0;; Count++) {
        Ram_SetFailAfter(Count);
        BitmapRegistry *R = BitmapRegistry_Create();
        Ram_SetFailAfter(-1);
        if (R) {
            BitmapRegistry_Destroy(R);
            break;
        }
        EXPECT_EQ(NodePools_GetHashPool()->LiveCount, 0);
        ASSERT_LT(Count, 50);
    }
    EXPECT_EQ(NodePools_GetHashPool()->LiveCount, 0);
    NodePools_Shutdown();
}

// Each test gets a fresh engine built over a driver directory; after Engine_Free, the node-pool
// reference count must be back to zero.
class EngineBitmaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorLog_Clear();
        E = Engine_Create(nullptr, "Test", Dir.Path().c_str(), ENGINE_VERSION);
        ASSERT_NE(E, nullptr);
    }
    void TearDown() override
    {
        Engine_Free(E);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }
    DriverDirectory Dir;
    Engine         *E = nullptr;
};

TEST_F(EngineBitmaps, AddingMarksChangedWithTheScreenFlag)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    int32_t Before = BitmapRegistry_Count(E->Bitmaps);
    E->Changed = 0;
    // The first add gives the bitmap the 2D driver flag and sets Changed. A repeated add, or a
    // removal that leaves a use, does not set Changed.
    EXPECT_EQ(Engine_AddBitmap(E, B), 1);
    EXPECT_EQ(E->Changed, 1);
    EXPECT_EQ(Bitmap_GetDriverFlags(B), DPF_2D);
    EXPECT_EQ(BitmapRegistry_Count(E->Bitmaps), Before + 1);

    E->Changed = 0;
    EXPECT_EQ(Engine_AddBitmap(E, B), 1);               /* only the count grows */
    EXPECT_EQ(E->Changed, 0);
    EXPECT_EQ(Engine_RemoveBitmap(E, B), 1);
    EXPECT_EQ(E->Changed, 0);
    Bitmap *Caller = B;
    Bitmap_Destroy(&Caller);                            /* the engine's use keeps it */
    EXPECT_EQ(Engine_RemoveBitmap(E, B), 1);            /* and frees it */
    EXPECT_EQ(E->Changed, 1);
    EXPECT_EQ(BitmapRegistry_Count(E->Bitmaps), Before);
}

TEST_F(EngineBitmaps, WithoutARegistry)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    BitmapRegistry *Saved = E->Bitmaps;
    // With the registry pointer cleared, both calls answer 0 without touching the bitmap's
    // reference count, and only the add logs an error. The pointer is restored afterwards so
    // Engine_Free finds it.
    E->Bitmaps = nullptr;
    EXPECT_EQ(Engine_AddBitmap(E, B), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 1);
    EXPECT_EQ(Engine_RemoveBitmap(E, B), 0);
    E->Bitmaps = Saved;
    EXPECT_EQ(B->RefCount, 1);
    Bitmap_Destroy(&B);
}

TEST_F(EngineBitmaps, FreeReleasesTheRegisteredBitmaps)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Engine_AddBitmap(E, B);
    Engine_AddBitmap(E, B);
    // Engine_Free drops both of B's uses, leaving only the caller's reference.
    Engine_Free(E);
    E = nullptr;
    EXPECT_EQ(B->RefCount, 1);
    Bitmap_Destroy(&B);
}

} // namespace
