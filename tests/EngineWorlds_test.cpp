/*
 * Worlds registered with an engine: counted registrations, the 8-slot
 * table, the worlds' textures attached at the next frame start after a
 * change and detached on removal, gamma reaching the worlds' bitmaps, and
 * Engine_Free letting go of every world.
 */
#include "EngineFixture.h"
#include "WorldTestSupport.h"

#include "Bitmap/Bitmap.h"
#include "Engine/Worlds.h"

namespace {

class EngineWorlds : public EngineFixture {
protected:
    World *Level()
    {
        static std::vector<uint8_t> bytes = BuildLevelBytes(TwoRoomsMap());
        return CreateWorldFromBytes(bytes);
    }
    Bitmap *FirstTexture(World *w) { return World_GetBitmapByName(w, "floor"); }
};

TEST_F(EngineWorlds, CountedRegistrationKeepsTheWorldUntilTheLastRemoval)
{
    World *w = World_Create(nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Engine_AddWorld(E, w), 1);
    EXPECT_EQ(w->RefCount, 2);
    ASSERT_EQ(Engine_AddWorld(E, w), 1);
    EXPECT_EQ(w->RefCount, 2);                  /* one engine reference however often added */
    EXPECT_EQ(E->ActiveWorldCount, 1);
    World_Free(w);                              /* the game lets go; the engine keeps it */
    ASSERT_EQ(Engine_RemoveWorld(E, w), 1);
    EXPECT_TRUE(Engine_HasWorld(E, w));
    EXPECT_EQ(w->RefCount, 1);
    ASSERT_EQ(Engine_RemoveWorld(E, w), 1);     /* frees it */
    EXPECT_EQ(E->ActiveWorldCount, 0);
    ErrorLog_Clear();
    World *other = World_Create(nullptr);
    EXPECT_EQ(Engine_RemoveWorld(E, other), 0);
    EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{ -1 });
    World_Free(other);
}

TEST_F(EngineWorlds, ANinthWorldIsRefused)
{
    World *worlds[9];
    for (int i = 0; i < 9; i++) {
        worlds[i] = World_Create(nullptr);
        ASSERT_NE(worlds[i], nullptr);
    }
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(Engine_AddWorld(E, worlds[i]), 1);
    ErrorLog_Clear();
    EXPECT_EQ(Engine_AddWorld(E, worlds[8]), 0);
    EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{ -1 });
    EXPECT_FALSE(Engine_HasWorld(E, worlds[8]));
    /* removing one frees its slot for the ninth, in slot order */
    ASSERT_EQ(Engine_RemoveWorld(E, worlds[3]), 1);
    ASSERT_EQ(Engine_AddWorld(E, worlds[8]), 1);
    EXPECT_EQ(E->WorldSlots[3].World, worlds[8]);
    EXPECT_EQ(E->ActiveWorlds[3], worlds[8]);
    for (World *w : worlds)
        World_Free(w);
    /* Engine_Free (in TearDown) releases the eight registered ones; the
       leak checker and the pool count see the rest. */
}

TEST_F(EngineWorlds, WorldTexturesFollowTheDriver)
{
    World *w = Level();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Engine_AddWorld(E, w), 1);
    Bind();
    EXPECT_EQ(Drv().Calls.size() > 0, true);
    Bitmap *floor = FirstTexture(w);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(Bitmap_GetTHandle(floor), nullptr);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_NE(Bitmap_GetTHandle(floor), nullptr);
    EXPECT_EQ(BitmapRegistry_CountAttached(World_GetBitmapRegistry(w)), w->Bsp.NumTextures);
    EXPECT_EQ(World_GetChanged(w), 0);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    /* a bitmap added to the world asks for a refresh */
    Bitmap *extra = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    ASSERT_EQ(World_AddBitmap(w, extra), 1);
    Drv().Calls.clear();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 0), 1);
    EXPECT_EQ(EngineTestDriver::CountCalls("DrvReset"), 1);
    EXPECT_NE(Bitmap_GetTHandle(extra), nullptr);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    /* gamma reaches the world's bitmaps */
    ASSERT_EQ(Engine_SetGamma(E, 1.8f), 1);
    EXPECT_FLOAT_EQ(Bitmap_GetGamma(floor), 1.8f);

    World_Free(w);
    ASSERT_EQ(Engine_RemoveWorld(E, w), 1);     /* detached, then freed */
    EXPECT_EQ(Bitmap_GetTHandle(extra), nullptr);
    Bitmap_Destroy(&extra);
}

TEST_F(EngineWorlds, BindingMarksWorldsChangedAndWritesTheLightmapCallback)
{
    World *w = World_Create(nullptr);
    ASSERT_EQ(Engine_AddWorld(E, w), 1);
    World_SetChanged(w, 0);
    Bind();
    EXPECT_EQ(World_GetChanged(w), 1);
    EXPECT_NE(E->DriverTable->LightmapSetup, nullptr);
    Engine_SetWorldsChanged(E, 0);
    EXPECT_EQ(World_GetChanged(w), 0);
    World_Free(w);
}

TEST_F(EngineWorlds, FreeingTheEngineReleasesBoundWorlds)
{
    World *a = Level(), *b = World_Create(nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(Engine_AddWorld(E, a), 1);
    ASSERT_EQ(Engine_AddWorld(E, b), 1);
    World_Free(a);
    World_Free(b);
    Bind();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    /* TearDown's Engine_Free must detach and free both: no texture handle,
       pool reference or allocation may be left */
}

TEST_F(EngineWorlds, RemoveAllWorldsEmptiesTheTable)
{
    World *a = World_Create(nullptr);
    ASSERT_EQ(Engine_AddWorld(E, a), 1);
    ASSERT_EQ(Engine_AddWorld(E, a), 1);
    World_Free(a);
    ASSERT_EQ(Engine_RemoveAllWorlds(E), 1);
    EXPECT_EQ(E->ActiveWorldCount, 0);
    EXPECT_EQ(E->Changed, 1);
}

}
