/*
 * ViewReport.h - lines lantern-view prints about the engine's error log
 * and about where the player stands.
 */
#ifndef LANTERN_TOOLS_VIEWREPORT_H
#define LANTERN_TOOLS_VIEWREPORT_H

#include "Lantern.h"

#include <stdint.h>
#include <string>

/* One error-log record told in words: "error 55 at World/World line 89:
   the context".  The log's text is a blank, the source path, a blank, the
   line and the context right after the line's digits (an engine failure
   has no message); a text of another shape is told as it is. */
std::string ViewReport_ErrorRecord(int32_t Code, const char *Text);

/* The player's eye and facing in the map's axes, as the level builder
   tells positions: map (x, y, z) is engine (x, -z, y), and a facing of
   0 degrees looks along map +x, 90 along map +y. */
std::string ViewReport_Where(const Vec3 *Eye, float Yaw);

#endif
