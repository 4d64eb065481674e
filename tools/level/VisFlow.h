/*
 * VisFlow.h - which leaves can see which, through the portals between
 * them.
 *
 * Two stages.  The quick flood bounds, for each portal looked through in
 * one direction, the portals beyond it that could be seen at all: those
 * that reach in front of it and that it reaches behind.  The flow then
 * follows sight through chains of portals from each portal, keeping of
 * every further portal only the part that a straight line through the
 * whole chain can meet: each is cut by the planes that separate the
 * source portal from the previous one in the chain (a line through both
 * stays on the far side of every such plane).  A chain whose cut portal
 * comes out empty is blocked.  Both stages may show too much, never too
 * little.
 */
#ifndef LANTERN_LEVEL_VISFLOW_H
#define LANTERN_LEVEL_VISFLOW_H

#include "Geometry.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace level {

/* A portal between two leaves: Leaves[0] lies in front of Plane,
   Leaves[1] behind it. */
struct VisPortal {
    Winding winding;
    PlaneD  plane;
    int     leaves[2] = { -1, -1 };
};

struct VisFlowOptions {
    int  threads = 0;                   /* 0: every core */
    bool fast = false;                  /* the quick flood only */
    std::function<void(const std::string &)> progress;  /* null: silent */
};

/* Bits over leaves, 64 a word: leaf L is bit L % 64 of word L / 64. */
using VisBits = std::vector<uint64_t>;

/* For each of LeafCount leaves the leaves it can see (itself included).
   The result does not depend on the number of threads. */
void VisFlow_Run(int leafCount, const std::vector<VisPortal> &portals, const VisFlowOptions &options,
                 std::vector<VisBits> &leafVis);

}

#endif
