/*
 * BodyInst.h - the per-frame buffer of one drawn body: its vertices placed
 * by the pose's bone transforms (and projected when a camera is given),
 * its normals turned into world space and the triangle list of the level
 * last asked for.  The buffers are kept from frame to frame and grown only
 * when the body's counts change.
 */
#ifndef LANTERN_ACTOR_BODYINST_H
#define LANTERN_ACTOR_BODYINST_H

#include "Actor/Body.h"
#include "Actor/XFArray.h"
#include "Support/Vec3.h"
#include "World/Camera.h"

#include <stdint.h>

#define BODYINST_ERR_MEMORY     96
#define BODYINST_ERR_BONES      100

typedef struct BodyInstVertex {
    float   X, Y, Z;    /* screen x, y and depth with a camera; world space without */
    float   U, V;
    int32_t Bone;
} BodyInstVertex;

typedef struct BodyInstTriangle {
    int32_t Material;
    int32_t Vertex[3];
    int32_t Normal[3];
} BodyInstTriangle;

typedef struct BodyInst BodyInst;

BodyInst *BodyInst_Create(Body *B);
void      BodyInst_Destroy(BodyInst **BI);
Body     *BodyInst_GetBody(const BodyInst *BI);

/*
 * Places the body by Bones (one world transform per body bone), with the
 * bone matrices' columns scaled by Scale (null: 1, 1, 1).  With a camera
 * the vertices are projected; their world positions are kept either way.
 */
int BodyInst_Update(BodyInst *BI, const XFArray *Bones, const Vec3 *Scale, const Camera *C,
                    int32_t Level);

const BodyInstVertex   *BodyInst_GetVertices(const BodyInst *BI, int32_t *Count);
const Vec3             *BodyInst_GetWorldPositions(const BodyInst *BI, int32_t *Count);
const Vec3             *BodyInst_GetNormals(const BodyInst *BI, int32_t *Count);
const BodyInstTriangle *BodyInst_GetTriangles(const BodyInst *BI, int32_t *Count);
int32_t                 BodyInst_GetLevel(const BodyInst *BI);
/* The box of the last update's vertices (screen space with a camera) and,
   with a camera, the smallest distance in front of the eye. */
int BodyInst_GetBox(const BodyInst *BI, Vec3 *Min, Vec3 *Max, float *NearestDepth);

#endif
