/*
 * Drawing a level whose tree is far deeper than recursion allows: the
 * world renderer walks it with its pending steps on an explicit stack and
 * hands the driver the same faces as for the level as built.
 */
#include "DeepLevels.h"
#include "EngineFixture.h"
#include "RenderTestSupport.h"

#include "Engine/Worlds.h"

namespace {

using Draw = EngineTestDriver::Draw;

class RenderDeep : public EngineFixture {
protected:
    void TearDown() override
    {
        Camera_Destroy(&C);
        World_Free(W);
        EngineFixture::TearDown();
    }
    /* The world faces of one frame from the start looking along map +X. */
    size_t FacesDrawn(const std::vector<uint8_t> &bytes)
    {
        W = CreateWorldFromBytes(bytes);
        EXPECT_NE(W, nullptr);
        if (!W)
            return 0;
        EXPECT_EQ(Engine_AddWorld(E, W), 1);
        Bind();
        C = MakeCamera();
        Transform x;
        Transform_SetYRotation(&x, -(float)M_PI / 2);
        x.T = MapPoint(-96, 0, 50);
        Camera_SetWorldSpaceXForm(C, &x);
        Drv().Draws.clear();
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        EXPECT_EQ(Engine_EndFrame(E), 1);
        size_t faces = 0;
        for (const Draw &d : Drv().Draws)
            faces += d.What == Draw::World;
        Engine_RemoveWorld(E, W);
        World_Free(W);
        W = nullptr;
        Camera_Destroy(&C);
        return faces;
    }

    World  *W = nullptr;
    Camera *C = nullptr;
};

TEST_F(RenderDeep, AChainOf300000NodesIsDrawnLikeTheLevelAsBuilt)
{
    std::vector<uint8_t> level = BuildLevelBytes(SimpleRoom());
    size_t               built = FacesDrawn(level);
    EXPECT_GT(built, 0u);
    EXPECT_EQ(FacesDrawn(Deepened(level, 300000, 0)), built);
}

}
