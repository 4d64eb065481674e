/*
 * lantern-view's report lines: error-log records in words, and the
 * player's position in the level builder's map axes.
 */
#include "Geometry.h"
#include "Support/ErrorLog.h"
#include "ViewReport.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

using level::V3;
using level::FromMapAxes;

TEST(ViewReport, ErrorRecordsAreToldInWords)
{
    const struct {
        int32_t     Code;
        const char *Source;
        int32_t     Line;
        const char *Context;
        const char *Expected;
    } Cases[] = {
        { 55, "World/World", 89, "level tree too deep", "error 55 at World/World line 89: level tree too deep" },
        { -1, "Engine/engine", 186, nullptr, "error -1 at Engine/engine line 186" },
        { 29, "World/Surface", 7, "", "error 29 at World/Surface line 7" },
        { 52, nullptr, 96, nullptr, "error 52:  96" },
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Expected);
        ErrorLog_Clear();
        ErrorLog_Add(C.Code, "", C.Source, C.Line, "", C.Context);
        int32_t     Code;
        const char *Text;
        ASSERT_TRUE(ErrorLog_GetError(0, &Code, &Text));
        EXPECT_EQ(ViewReport_ErrorRecord(Code, Text), C.Expected);
    }
    ErrorLog_Clear();
    EXPECT_EQ(ViewReport_ErrorRecord(3, "free text"), "error 3: free text");
}

/* A point and a facing of the map, turned into the engine's axes as the
   level builder does, are told back in the map's terms. */
TEST(ViewReport, ThePositionIsInMapCoordinates)
{
    const struct {
        V3    Map;
        float Angle;    /* the map's facing, as an info_player_start "angle" */
    } Cases[] = {
        { { 10, 20, 30 }, 0 }, { { -128, 256, 40 }, 90 }, { { 0, -64, 0 }, 180 }, { { 5, 6, 7 }, 270 },
    };
    for (const auto &C : Cases) {
        V3   E = FromMapAxes(C.Map);
        Vec3 Eye = { (float)E.x, (float)E.y, (float)E.z };
        /* the viewer's yaw for a map angle */
        float Yaw = C.Angle * (float)M_PI / 180.0f - (float)M_PI / 2;
        char  Expected[128];
        snprintf(Expected, sizeof(Expected), "At %.0f %.0f %.0f looking %.0f degrees (map coordinates)", C.Map.x,
                 C.Map.y, C.Map.z, (double)C.Angle);
        EXPECT_EQ(ViewReport_Where(&Eye, Yaw), Expected);
    }
}

} // namespace
