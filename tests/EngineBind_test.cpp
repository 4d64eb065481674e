/*
 * Binding a driver, the texture purposes, texture handles, gamma, fog and
 * the calls that go straight to the driver, with the in-process test
 * driver reached through the library loader.
 */
#include "Bitmap/Bitmap.h"
#include "Bitmap/BitmapRecord.h"
#include "EngineFixture.h"

#include <filesystem>
#include <functional>
#include <string.h>

namespace {

using EngineTestDriver::CountCalls;

// Runs Engine_ChooseTextureFormats directly on hand-made lists. Each Expected entry is the index
// into Offered that the purpose in that slot should receive, or -1 for none. For example, in the
// second case slot 4 gets entry 1, which is flagged only DPF_2D, rather than entry 0, which is
// flagged DPF_2D | DPF_3D.
TEST(TexturePurposes, FourPassesInListOrder)
{
    struct Case {
        const char                    *Name;
        std::vector<DriverPixelFormat> Offered;
        // One slot per purpose. In these cases, slots 5 and 6 are filled only from entries flagged
        // DPF_PALETTE and DPF_ALPHA.
        int                            Expected[7];     /* index per purpose, -1 none */
    } Cases[] = {
        { "the OpenGL driver's list", FinchLikeFormats, { 0, 2, 0, 0, 1, -1, -1 } },
        { "an exact flag before a shared one",
          { { PIXFMT_24BIT_RGB, DPF_2D | DPF_3D }, { PIXFMT_565_RGB, DPF_2D }, { PIXFMT_555_RGB, DPF_3D } },
          { -1, -1, 2, 2, 1, -1, -1 } },     /* no alpha anywhere: pass 3 */
        { "alpha preferred: shared with alpha before exact without",
          { { PIXFMT_565_RGB, DPF_3D }, { PIXFMT_4444_ARGB, DPF_3D | DPF_2D } }, { -1, -1, 0, 1, 1, -1, -1 } },
        { "an alpha map counts as alpha",
          { { PIXFMT_555_RGB, DPF_3D }, { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP } },
          { -1, -1, 0, 1, -1, -1, -1 } },
        { "exact with alpha first",
          { { PIXFMT_32BIT_ARGB, DPF_3D | DPF_2D }, { PIXFMT_32BIT_ABGR, DPF_3D } }, { -1, -1, 1, 1, 0, -1, -1 } },
        { "palette and alpha-map handles",
          { { PIXFMT_8BIT_PAL, DPF_3D | DPF_LIGHTMAP }, { PIXFMT_32BIT_XRGB, DPF_PALETTE }, { PIXFMT_8BIT_GRAY, DPF_ALPHA } },
          { -1, 0, 0, 0, -1, 1, 2 } },
        { "without alpha anywhere the 3D format serves", { { PIXFMT_565_RGB, DPF_3D } }, { -1, -1, 0, 0, -1, -1, -1 } },
        { "unknown format values carry no alpha", { { 99, DPF_3D }, { -4, DPF_3D } }, { -1, -1, 0, 0, -1, -1, -1 } },
        { "nothing offered", {}, { -1, -1, -1, -1, -1, -1, -1 } },
    };
    // Each case writes into fresh output arrays. Chosen is compared only for purposes that expect
    // a format, since the other slots are never checked for content.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        DriverPixelFormat Chosen[ENGINE_PURPOSE_COUNT];
        int32_t           Available[ENGINE_PURPOSE_COUNT];
        Engine_ChooseTextureFormats(C.Offered.data(), (int32_t)C.Offered.size(), Chosen, Available);
        for (int P = 0; P < ENGINE_PURPOSE_COUNT; P++) {
            SCOPED_TRACE(P);
            // Available must be exactly 1 or 0. The ASSERT ends the test at the first wrong flag,
            // so the Chosen checks below never read a purpose that was not picked.
            ASSERT_EQ(Available[P], C.Expected[P] >= 0 ? 1 : 0);
            if (C.Expected[P] >= 0) {
                // Both Format and Flags are compared because a list can offer one format twice
                // with different flags, as FinchLikeFormats does with format 9.
                EXPECT_EQ(Chosen[P].Format, C.Offered[(size_t)C.Expected[P]].Format);
                EXPECT_EQ(Chosen[P].Flags, C.Offered[(size_t)C.Expected[P]].Flags);
            }
        }
    }
}

using Binding = EngineFixture;

TEST_F(Binding, WindowModeOpensTheDriverAndShutdownClosesIt)
{
    // Fog set before binding is stored, then handed to the driver when it binds, which Drv().Fog
    // shows straight after Bind.
    Engine_SetFog(E, 1, 10, 20, 30, 100, 200);
    // Discovery in SetUp has already unloaded the forwarding library, so it is mapped only between
    // bind and shutdown.
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
    Bind();
    EXPECT_TRUE(IsAnyLibraryMappedFrom(Dir.Path()));
    EXPECT_EQ(E->DriverActive, 1);
    EXPECT_EQ(E->CurrentDriver, Driver);
    EXPECT_EQ(E->CurrentMode, Window);
    // Binding marks the engine changed; the next test shows Engine_BeginFrame clearing the flag
    // when it attaches textures.
    EXPECT_EQ(E->Changed, 1);
    EXPECT_STREQ(Drv().Init.AppName, "Engine test");
    EXPECT_EQ(Drv().Init.DriverId, 7);
    EXPECT_STREQ(Drv().Init.DriverName, "Test Driver");
    EXPECT_EQ(Drv().Init.ModeId, 2);
    EXPECT_STREQ(Drv().Init.ModeName, "WindowMode");
    // The window mode reports -1 for both sizes, where the full-screen mode gives a width of 640
    // in BindingWhileBoundUnbindsFirst.
    EXPECT_EQ(Drv().Init.Width, -1);
    EXPECT_EQ(Drv().Init.Height, -1);
    EXPECT_EQ(Drv().Fog, (std::vector<float>{ 1, 10, 20, 30, 100, 200 }));
    DriverPixelFormat F;
    // Entry 1 of FinchLikeFormats is the only one flagged DPF_2D, so the 2D purpose gets its
    // flags. No entry carries DPF_PALETTE, so the palette purpose returns 0.
    ASSERT_EQ(Engine_GetTextureFormat(E, ENGINE_PURPOSE_2D, &F), 1);
    EXPECT_EQ(F.Flags, DPF_2D | DPF_CAN_COLORKEY);
    EXPECT_EQ(Engine_GetTextureFormat(E, ENGINE_PURPOSE_PALETTE, &F), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);

    // Clearing the call log isolates the shutdown sequence. The bound SetFog goes out at once.
    // Shutdown then resets the driver, sends the stored fog again and closes the driver.
    Drv().Calls.clear();
    Engine_SetFog(E, 0, 1, 2, 3, 4, 5);
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);
    EXPECT_EQ(Drv().Calls, (std::vector<std::string>{ "SetFog", "DrvReset", "SetFog", "DrvShutdown" }));
    EXPECT_EQ(Drv().Fog, (std::vector<float>{ 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(E->DriverActive, 0);
    EXPECT_EQ(E->DriverTable, nullptr);
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
    EXPECT_EQ(Engine_ShutdownDriver(E), 1);                     /* nothing bound */
    EXPECT_EQ(Engine_SetFog(E, 0, 0, 0, 0, 0, 0), 1);           /* stored only */
}

// Registration does not depend on binding: neither bitmap gets a texture handle when it is added
// or when the driver binds. All registered bitmaps and the engine's debug font are attached
// together when the next frame begins after a change.
TEST_F(Binding, BitmapsAddedBeforeAndAfterAreAttachedAtTheNextFrameStart)
{
    Bitmap *Before = Bitmap_Create(16, 16, 1, PIXFMT_24BIT_RGB);
    Bitmap *After  = Bitmap_Create(24, 8, 1, PIXFMT_565_RGB);
    ASSERT_EQ(Engine_AddBitmap(E, Before), 1);
    Bind();
    EXPECT_EQ(Bitmap_GetTHandle(Before), nullptr);
    ASSERT_EQ(Engine_AddBitmap(E, After), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 0);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 3);     /* with the debug font */
    // TestDriver::Get maps the opaque handle back to the test driver's record. Its flags show the
    // bitmap was attached with the 2D purpose's format, entry 1 of FinchLikeFormats.
    TestHandle *H = TestDriver::Get(Bitmap_GetTHandle(After));
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(H->Format.Flags, DPF_2D | DPF_CAN_COLORKEY);
    EXPECT_EQ(E->Changed, 0);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    /* A frame in which nothing changed leaves the textures alone. */
    Drv().Calls.clear();
    // With nothing changed, a frame produces only the two scene calls: no reset, no fog and no
    // attaching.
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 0), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    EXPECT_EQ(Drv().Calls, (std::vector<std::string>{ "SceneBegin", "SceneEnd" }));

    // Removal clears the bitmap's handle at once and marks the engine changed. The next frame
    // start therefore resets the driver, resends the fog and reattaches the two remaining
    // textures, Before and the debug font.
    ASSERT_EQ(Engine_RemoveBitmap(E, After), 1);
    EXPECT_EQ(Bitmap_GetTHandle(After), nullptr);
    EXPECT_EQ(E->Changed, 1);
    Drv().Calls.clear();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 0), 1);
    EXPECT_EQ(Drv().Calls, (std::vector<std::string>{ "DrvReset", "SetFog", "SceneBegin" }));
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 2);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Bitmap_Destroy(&Before);
    Bitmap_Destroy(&After);
}

// Rebinding runs the whole shutdown sequence before the new init and destroys every handle. The
// debug font is attached again only at the next frame start.
TEST_F(Binding, BindingWhileBoundUnbindsFirst)
{
    Bind();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    EXPECT_EQ(TestDriver::LiveHandles(), 1);                    /* the font */
    Drv().Calls.clear();
    Bind(FullScreen);
    // The shutdown half is DrvReset, SetFog and DrvShutdown; the new binding then adds DrvInit
    // followed by the stored fog.
    EXPECT_EQ(Drv().Calls, (std::vector<std::string>{ "DrvReset", "SetFog", "DrvShutdown", "DrvInit", "SetFog" }));
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    EXPECT_EQ(Bitmap_GetTHandle(E->DebugFont), nullptr);
    // Modes[0], the full-screen mode, initialises at a width of 640.
    EXPECT_EQ(Drv().Init.Width, 640);
    EXPECT_EQ(E->CurrentMode, FullScreen);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_NE(Bitmap_GetTHandle(E->DebugFont), nullptr);
    ASSERT_EQ(Engine_EndFrame(E), 1);
}

// A refused DrvInit unloads the library and clears the table. Frame calls made afterwards fail
// without reaching a driver, and each one logs its own error.
TEST_F(Binding, DrvInitFailingLeavesTheEngineUnbound)
{
    Drv().DrvInitResult = 0;
    EXPECT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Window), 0);
    // The failed bind leaves two log entries in this order.
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ 2, -1 }));
    EXPECT_EQ(E->DriverActive, 0);
    EXPECT_EQ(E->DriverTable, nullptr);
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
    ErrorLog_Clear();
    EXPECT_EQ(Engine_BeginFrame(E, nullptr, 1), 0);
    EXPECT_EQ(Engine_EndFrame(E), 0);
    // Each frame call made while unbound logs code 5 once.
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ 5, 5 }));

    /* The engine still works. */
    Drv().DrvInitResult = 1;
    // Binding again on the same engine succeeds, so a failed bind leaves nothing that blocks the
    // next one.
    Bind();
    EXPECT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_EQ(Engine_EndFrame(E), 1);
}

// Each case starts from a working forwarding library and a reset test driver, then breaks one step
// of loading. It checks that exactly one error naming the library file is logged, that DrvInit is
// never reached and that nothing stays mapped.
TEST_F(Binding, LibraryAndHookFailuresAreCodesFourAndSix)
{
    struct Case {
        const char *Name;
        std::function<void(const std::string &)> Break;
        int32_t Code;
    } Cases[] = {
        { "library removed after discovery", [](const std::string &D) { std::filesystem::remove(D + "/Finch.dll"); }, 4 },
        { "no DriverHook", [](const std::string &D) {
              // Overwrites the working copy with a library that has no DriverHook entry point.
              std::filesystem::copy_file(FAKE_DRIVER_DIR "/fake_nohook.so", D + "/Finch.dll",
                                         std::filesystem::copy_options::overwrite_existing);
          } , 6 },
        { "the hook fails", [](const std::string &) { EngineTestDriver::Get().HookResult = 0; }, 6 },
        { "table version 100.2", [](const std::string &) { EngineTestDriver::Get().VersionMinor = 2; }, 6 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Reinstalled on every pass because the first two cases delete or overwrite Finch.dll.
        Dir.Install("fake_forward", "Finch.dll");
        // Reset undoes the HookResult and VersionMinor changes left by earlier cases.
        EngineTestDriver::Reset(FinchLikeFormats);
        ErrorLog_Clear();
        // The break comes after SetUp's discovery, so the driver and mode records still name the
        // file being broken.
        C.Break(Dir.Path());
        EXPECT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Window), 0);
        auto Log = ErrorLogRecords();
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_EQ(Log[0].Code, C.Code);
        EXPECT_NE(Log[0].Text.find("Finch.dll"), std::string::npos) << Log[0].Text;
        EXPECT_EQ(E->DriverActive, 0);
        EXPECT_EQ(E->DriverTable, nullptr);
        EXPECT_EQ(CountCalls("DrvInit"), 0);
        EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
    }
    // Restores a working library and driver, so the final Bind shows the engine recovers after
    // every failure.
    Dir.Install("fake_forward", "Finch.dll");
    EngineTestDriver::Reset(FinchLikeFormats);
    Bind();
}

TEST_F(Binding, RefusedArguments)
{
    // A null driver or mode, and the three calls below that need a bound driver, each fail and log
    // -1, giving five entries. Activate and UpdateWindow instead return 1 while unbound.
    EXPECT_EQ(Engine_BindDriver(E, nullptr, Window), 0);
    EXPECT_EQ(Engine_BindDriver(E, Driver, nullptr), 0);
    EXPECT_EQ(Engine_ScreenShot(E, "x.tga"), 0);
    EXPECT_EQ(Engine_CreateTextureHandle(E, 8, 8, 1, ENGINE_PURPOSE_3D), nullptr);
    EXPECT_EQ(Engine_DestroyTextureHandle(E, nullptr), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>(5, -1)));
    EXPECT_EQ(Engine_Activate(E, 0), 1);
    EXPECT_EQ(Engine_UpdateWindow(E), 1);
}

TEST_F(Binding, OnlyTheFirstHundredFormatsCount)
{
    // One hundred copies of a 2D format fill the limit. The 101st entry, the only 3D format, is
    // never seen, so the 3D purpose stays unavailable.
    std::vector<DriverPixelFormat> Many(100, DriverPixelFormat{ PIXFMT_24BIT_RGB, DPF_2D });
    Many.push_back({ PIXFMT_32BIT_ABGR, DPF_3D });
    EngineTestDriver::Reset(Many);
    Bind();
    // A null output pointer still gets the availability result.
    EXPECT_EQ(Engine_GetTextureFormat(E, ENGINE_PURPOSE_2D, nullptr), 1);
    EXPECT_EQ(Engine_GetTextureFormat(E, ENGINE_PURPOSE_3D, nullptr), 0);
}

TEST_F(Binding, TextureHandlesWithPaletteAndAlphaMap)
{
    // PIXFMT_8BIT_PAL lightmaps need a palette handle, and formats flagged DPF_NEEDS_ALPHA_MAP
    // need an alpha-map handle. This first list offers neither companion format.
    EngineTestDriver::Reset({ { PIXFMT_8BIT_PAL, DPF_LIGHTMAP },
                              { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP },
                              { PIXFMT_24BIT_RGB, DPF_2D } });
    Bind();
    /* No palette format: a palettised lightmap handle cannot be made. */
    EXPECT_EQ(Engine_CreateTextureHandle(E, 16, 16, 1, ENGINE_PURPOSE_LIGHTMAP), nullptr);
    // A failed creation leaves no handle behind.
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    /* No alpha-map format: neither can a handle that needs one. */
    EXPECT_EQ(Engine_CreateTextureHandle(E, 16, 16, 2, ENGINE_PURPOSE_3D), nullptr);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    THandle Plain = Engine_CreateTextureHandle(E, 32, 8, 1, ENGINE_PURPOSE_2D);
    ASSERT_NE(Plain, nullptr);
    EXPECT_EQ(Engine_DestroyTextureHandle(E, Plain), 1);
    // The driver is shut down before its format list is replaced; the next Bind chooses the
    // purposes from the new list.
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);

    EngineTestDriver::Reset({ { PIXFMT_8BIT_PAL, DPF_LIGHTMAP },
                              { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP },
                              { PIXFMT_32BIT_XRGB, DPF_PALETTE },
                              { PIXFMT_8BIT_GRAY, DPF_ALPHA } });
    Bind();
    THandle Light = Engine_CreateTextureHandle(E, 16, 8, 1, ENGINE_PURPOSE_LIGHTMAP);
    ASSERT_NE(Light, nullptr);
    // The lightmap handle carries a companion palette handle: 256 by 1, one level, in the
    // DPF_PALETTE format.
    TestHandle *Palette = TestDriver::Get(TestDriver::Get(Light)->Palette);
    ASSERT_NE(Palette, nullptr);
    EXPECT_EQ(Palette->Width, 256);
    EXPECT_EQ(Palette->Height, 1);
    EXPECT_EQ(Palette->Levels, 1);
    EXPECT_EQ(Palette->Format.Format, PIXFMT_32BIT_XRGB);

    THandle Tex = Engine_CreateTextureHandle(E, 32, 16, 3, ENGINE_PURPOSE_3D_ALPHA);
    ASSERT_NE(Tex, nullptr);
    // The alpha map copies the texture's width, height and level count (32, 16, 3) and uses the
    // DPF_ALPHA format.
    TestHandle *Alpha = TestDriver::Get(TestDriver::Get(Tex)->Alpha);
    ASSERT_NE(Alpha, nullptr);
    EXPECT_EQ(Alpha->Width, 32);
    EXPECT_EQ(Alpha->Height, 16);
    EXPECT_EQ(Alpha->Levels, 3);
    EXPECT_EQ(Alpha->Format.Format, PIXFMT_8BIT_GRAY);
    // Purposes run from 0 to ENGINE_PURPOSE_COUNT - 1. Both 7 and -1 lie outside that range and
    // give no handle.
    EXPECT_EQ(Engine_CreateTextureHandle(E, 8, 8, 1, 7), nullptr);
    EXPECT_EQ(Engine_CreateTextureHandle(E, 8, 8, 1, -1), nullptr);
}

// While unbound, the engine keeps gamma itself. At bind time it either goes on applying gamma to
// the bitmaps or hands it to a driver that can apply it, in which case the bitmaps fall back to
// 1.0.
TEST_F(Binding, GammaByTheEngineOrByTheDriver)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Engine_AddBitmap(E, B);

    // 0 is raised to the lower bound 0.01 rather than refused.
    EXPECT_EQ(Engine_SetGamma(E, 0.0f), 1);
    float G = 0;
    Engine_GetGamma(E, &G);
    EXPECT_FLOAT_EQ(G, 0.01f);
    EXPECT_EQ(Engine_SetGamma(E, 1.5f), 1);
    // 1.505 is too close to the stored 1.5 to count as a change, so the stored and applied values
    // stay at 1.5.
    EXPECT_EQ(Engine_SetGamma(E, 1.505f), 1);       /* too close: nothing */
    Engine_GetGamma(E, &G);
    EXPECT_EQ(G, 1.5f);
    EXPECT_EQ(E->AppliedGamma, 1.5f);
    EXPECT_EQ(Bitmap_GetGamma(B), 1.5f);

    /* A driver without the capability: the engine corrects the textures. */
    Bind();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    // Without the capability, the engine's gamma reaches the bitmap when it is attached, and the
    // driver's SetGamma entry is never called.
    EXPECT_EQ(B->DriverGamma, 1.5f);
    EXPECT_EQ(CountCalls("SetGamma"), 0);
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);

    /* A driver that applies gamma itself: textures go back to 1.0. */
    EngineTestDriver::Reset(FinchLikeFormats, true);
    Bind();
    EXPECT_EQ(Drv().Gamma, 1.5f);
    EXPECT_EQ(E->AppliedGamma, 1.0f);
    EXPECT_EQ(Bitmap_GetGamma(B), 1.0f);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    EXPECT_EQ(B->DriverGamma, 1.0f);
    // Later changes go straight to the driver, while AppliedGamma and the bitmaps stay at 1.0.
    EXPECT_EQ(Engine_SetGamma(E, 2.0f), 1);
    EXPECT_EQ(Drv().Gamma, 2.0f);
    EXPECT_EQ(E->AppliedGamma, 1.0f);
    EXPECT_EQ(B->DriverGamma, 1.0f);
    Bitmap_Destroy(&B);
}

TEST_F(Binding, StraightToTheDriver)
{
    // Activate, UpdateWindow and ScreenShot are forwarded to the driver's SetRendering,
    // WindowNotify and screenshot entries.
    Bind();
    EXPECT_EQ(Engine_Activate(E, 0), 1);
    EXPECT_EQ(Drv().Rendering, 0);
    EXPECT_EQ(Engine_UpdateWindow(E), 1);
    EXPECT_EQ(CountCalls("WindowNotify"), 1);
    EXPECT_EQ(Engine_ScreenShot(E, "shot.tga"), 1);
    EXPECT_EQ(Drv().Screenshot, "shot.tga");
    // With the entry cleared in the live table, Activate(1) skips it: Rendering stays 0, yet the
    // call still returns 1.
    E->DriverTable->SetRendering = nullptr;         /* an entry the driver may leave out */
    EXPECT_EQ(Engine_Activate(E, 1), 1);
    EXPECT_EQ(Drv().Rendering, 0);
}

// Freeing a bound engine shuts the driver down once and clears the bitmap's handle. It leaves
// RefCount at 1 for the caller's own Bitmap_Destroy.
TEST_F(Binding, FreeWhileBoundUnloadsTheDriver)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Engine_AddBitmap(E, B);
    Bind();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Engine_Free(E);
    E = nullptr;
    EXPECT_EQ(CountCalls("DrvShutdown"), 1);
    EXPECT_EQ(Bitmap_GetTHandle(B), nullptr);
    EXPECT_EQ(B->RefCount, 1);
    Bitmap_Destroy(&B);
}

// A read lock makes detaching fail, so Engine_ShutdownDriver returns 0 and the engine stays bound.
// Engine_Free still calls DrvShutdown exactly once.
TEST_F(Binding, FreeClosesTheDriverEvenWhenATextureWillNotDetach)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Engine_AddBitmap(E, B);
    Bind();
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_ReadLock(B, &View, 0, 0), 1);  /* a locked bitmap refuses to detach */
    EXPECT_EQ(Engine_ShutdownDriver(E), 0);
    EXPECT_EQ(E->DriverActive, 1);
    Engine_Free(E);
    E = nullptr;
    EXPECT_EQ(CountCalls("DrvShutdown"), 1);
    // The lock is released only after the engine is gone; the bitmap is then destroyed as usual.
    Bitmap_Unlock(View, 0);
    Bitmap_Destroy(&B);
}

} // namespace
