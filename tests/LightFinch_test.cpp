/*
 * Lightmaps through the real OpenGL driver on the X server: a world made
 * from a built level is registered with an engine bound to Finch, a face
 * is drawn with DrawWorldPoly, the driver asks the engine's lightmap
 * callback for the face's light and uploads it; the texture read back
 * from GL holds Lightmap_Setup's image.
 */
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "World/World.h"

#include "LightWorld.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <string.h>

#ifndef GL_TEXTURE0_ARB
#define GL_TEXTURE0_ARB 0x84C0
#define GL_TEXTURE1_ARB 0x84C1
#endif

namespace {

const LightColor WHITE = { 195, 195, 195, 0 };

class LightFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
    }
    void TearDown() override
    {
        Engine_Free(E);
        World_Free(W);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    void BindFinch()
    {
        E = BindFinchMode(Window.Window(), "Lightmaps on Finch", FINCH_DIR);
        ASSERT_NE(E, nullptr);
    }

    void MakeWorld(const std::string &map)
    {
        W = CreateWorldFromBytes(BuildLevelBytes(map));
        ASSERT_NE(W, nullptr);
    }

    /* The first lightmapped face on the plane with this normal and distance. */
    Surface *FaceOn(float ny, float dist)
    {
        for (int32_t f = 0; f < W->NumSurfaces; f++) {
            const BspFace &face = W->Bsp.Faces[f];
            Plane pl = W->Bsp.Planes[face.PlaneNum];
            float s = face.PlaneSide ? -1.0f : 1.0f;
            if ((W->Surfaces[f].Flags & SURFACE_LIGHTMAP) && fabsf(pl.Normal.Y * s - ny) < 0.01f &&
                fabsf(pl.Dist * s - dist) < 0.01f)
                return &W->Surfaces[f];
        }
        return nullptr;
    }

    /* Draws the face as a screen quad through the driver. */
    void Draw(Surface *S)
    {
        DriverTable *T = E->DriverTable;
        THandle Texture = Engine_CreateTextureHandle(E, 16, 16, 1, ENGINE_PURPOSE_3D);
        ASSERT_NE(Texture, nullptr);
        TLVertex V[4] = {};
        const float xy[4][2] = { { 100, 100 }, { 300, 100 }, { 300, 300 }, { 100, 300 } };
        for (int i = 0; i < 4; i++) {
            V[i].X = xy[i][0];
            V[i].Y = xy[i][1];
            V[i].Z = 10;
            V[i].U = (float)S->Info.MinU + 16 * (i == 1 || i == 2);
            V[i].V = (float)S->Info.MinV + 16 * (i >= 2);
            V[i].R = V[i].G = V[i].B = V[i].A = 255;
        }
        PolyTexInfo Tex = { 0, 0, 1, 1 };
        ASSERT_EQ(T->SceneBegin(1, 1, nullptr), 1);
        ASSERT_EQ(T->DrawWorldPoly(V, 4, Texture, &Tex, &S->Info, 0), 1);
        ASSERT_EQ(T->SceneEnd(), 1);
        T->THandleDestroy(Texture);
    }

    /* The lightmap texture GL holds now, cut to the lightmap's size. */
    std::vector<uint8_t> Uploaded(const Surface *S)
    {
        typedef void (*ActiveTextureFn)(GLenum);
        auto Active = (ActiveTextureFn)glXGetProcAddressARB((const GLubyte *)"glActiveTextureARB");
        GLint Name = 0;
        if (Active) {
            Active(GL_TEXTURE1_ARB);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &Name);
            if (!Name)
                Active(GL_TEXTURE0_ARB);        /* two passes: the lightmap went last on unit 0 */
        }
        GLint Width = 0, Height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &Width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &Height);
        std::vector<uint8_t> all((size_t)Width * Height * 3), image;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, all.data());
        if (Active)
            Active(GL_TEXTURE0_ARB);
        EXPECT_GE(Width, S->Info.Width);
        EXPECT_GE(Height, S->Info.Height);
        for (int y = 0; y < S->Info.Height && y < Height; y++)
            image.insert(image.end(), all.begin() + (size_t)y * Width * 3,
                         all.begin() + ((size_t)y * Width + S->Info.Width) * 3);
        return image;
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ 640, 480 };
    Engine          *E = nullptr;
    World           *W = nullptr;
};

TEST_F(LightFinch, TheDriverUploadsTheLightTheCallbackMakes)
{
    BindFinch();
    MakeWorld(SimpleRoom("", PointEntity("light", -64, 64, 96, "\"light\" \"250\"\n")));
    ASSERT_EQ(Engine_AddWorld(E, W), 1);
    ASSERT_EQ(E->DriverTable->LightmapSetup, &Lightmap_Setup);
    ASSERT_EQ(Engine_AttachAll(E), 1);
    Surface *Floor = FaceOn(1, 0);
    ASSERT_NE(Floor, nullptr);
    ASSERT_NE(Floor->Info.THandle, nullptr) << "the engine made the face's lightmap handle";
    const BspFace &Face = W->Bsp.Faces[Floor->Info.Face];
    ASSERT_GE(Face.LightOfs, 0);
    const uint8_t *FileLight = W->Bsp.LightData + Face.LightOfs + 1;
    size_t Bytes = (size_t)Floor->Info.Width * Floor->Info.Height * 3;

    /* static light: the file's luxels, handed over without a copy */
    Light_SetCurrent(E, W, nullptr);
    Draw(Floor);
    EXPECT_EQ(Floor->Info.RGBLight[0], FileLight);
    std::vector<uint8_t> Static = Uploaded(Floor);
    EXPECT_EQ(Static, std::vector<uint8_t>(FileLight, FileLight + Bytes));

    /* a dynamic light over the face: the callback lights it, the driver uploads it */
    DynamicLight *L = Light_AddDynamic(W);
    ASSERT_NE(L, nullptr);
    Vec3 Pos = { (Floor->Mins.X + Floor->Maxs.X) / 2, 40, (Floor->Mins.Z + Floor->Maxs.Z) / 2 };
    Light_SetPoint(L, &Pos, &WHITE, 120, 0);
    W->Frame++;
    for (int32_t M = 0; M < W->NumModels; M++)
        W->Models[M].VisFrame = W->Frame;
    Light_MarkDynamic(W);
    int32_t Before = E->FrameStats[ENGINE_STAT_LIGHTMAPS];
    Draw(Floor);
    EXPECT_EQ(E->FrameStats[ENGINE_STAT_LIGHTMAPS], Before + 1) << "the driver called the callback";
    std::vector<uint8_t> Lit = Uploaded(Floor);
    int32_t Changed = 0;
    ASSERT_EQ(Lightmap_SetupFor(E, W, &Floor->Info, &Changed), 1);
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(Lit, std::vector<uint8_t>(Floor->Info.RGBLight[0], Floor->Info.RGBLight[0] + Bytes));
    EXPECT_NE(Lit, Static);

    /* the light gone: the next frame puts the file's light back */
    Light_RemoveDynamic(W, L);
    W->Frame++;
    Light_MarkDynamic(W);
    Draw(Floor);
    EXPECT_EQ(Uploaded(Floor), Static);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

}
