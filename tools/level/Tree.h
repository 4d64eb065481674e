/*
 * Tree.h - the BSP tree of one model's brushes, its portals and the faces
 * made from them.
 *
 * The tree is built by splitting the brushes themselves (constructive
 * solid geometry falls out of it: a leaf is exactly the overlap of the
 * brush pieces that reach it, and its contents their combination).  The
 * portals between leaves then give everything else: the outside fill
 * floods through them from the entities, and each portal between a drawn
 * volume and open space becomes a face, so hidden faces never appear and
 * faces come split along the tree.
 */
#ifndef LANTERN_LEVEL_TREE_H
#define LANTERN_LEVEL_TREE_H

#include "Brushes.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace level {

constexpr int CONTENTS_OUTSIDE = -1;    /* the node beyond the level's box */

struct Node {
    int              plane = -1;        /* even plane number; -1 for a leaf */
    int              children[2] = { -1, -1 };
    int              parent = -1;
    int              contents = CONTENTS_EMPTY;     /* leaves */
    std::vector<int> brushes;           /* leaves: brushes (of the model) whose pieces fill it */
    std::vector<int> portals;
    std::vector<int> faces;             /* faces lying on this node's plane */
    std::vector<int> leafFaces;         /* leaves: faces seen from inside */
    V3               mins, maxs;
    bool             occupied = false;  /* reached by the fill from an entity */
    int              floodFrom = -1;    /* portal the fill came through */
    int              area = 0;          /* world leaves: 0 none, else 1.. */
    int              cluster = -1;      /* world leaves: -1 none */
    std::vector<int> bevels;            /* leaves: extra sides for box sweeps, planes the leaf lies behind */
    bool             IsLeaf() const { return plane < 0; }
};

struct Portal {
    PlaneD  plane;                      /* nodes[0] in front, nodes[1] behind */
    int     nodes[2] = { -1, -1 };
    int     onNode = -1;                /* node whose plane it lies on; -1 on the box */
    Winding winding;
};

struct Face {
    Winding winding;                    /* counter-clockwise about the face's normal */
    int     plane = 0;                  /* even plane number */
    int     side = 0;                   /* 1: faces down the plane's negated normal */
    int     texinfo = 0;
    int     node = 0;
    /* The lightmap: one image of Width x Height RGB luxels per style. */
    int                  lightWidth = 0, lightHeight = 0;
    std::vector<int>     styles;
    std::vector<uint8_t> light;
};

struct Tree {
    std::vector<Node>   nodes;
    std::vector<Portal> portals;
    std::vector<Face>   faces;
    int                 root = -1;
    int                 outside = -1;
};

/* Builds the tree of Brushes (the model's own, in engine axes). */
void Tree_Build(Tree &t, const std::vector<Brush> &brushes, PlaneSet &planes);
/* Portals between all leaves, inside a box around the brushes. */
void Tree_MakePortals(Tree &t, const PlaneSet &planes, const std::vector<Brush> &brushes);
/* The leaf that contains P. */
int  Tree_LeafAt(const Tree &t, const PlaneSet &planes, V3 p);

struct FillStart {
    V3          origin;                 /* engine axes */
    std::string name;                   /* for the leak message */
};
/* Floods from every start through open leaves.  Returns false with a leak
   message when the outside is reached; otherwise turns every unreached
   open leaf solid.  With no start inside the level nothing is filled. */
bool Tree_FillOutside(Tree &t, const PlaneSet &planes, const std::vector<FillStart> &starts,
                      std::string &message);
/* Faces from the portals between drawn volumes and open leaves. */
void Tree_MakeFaces(Tree &t, const std::vector<Brush> &brushes);

}

#endif
