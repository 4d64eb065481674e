/*
 * Body.h - the mesh of an actor: vertices bound rigidly to bones, normals,
 * triangles grouped by material, a bone hierarchy with one attachment
 * transform per bone, and named materials with an optional bitmap and a
 * colour.
 *
 * A body is built face by face or read from its file form, a packed system
 * holding the "BOD^" geometry and a "Bitmaps" directory with one bitmap
 * file per textured material.  Building keeps two orders that readers rely
 * on: vertices ordered by bone, faces of a level ordered by material.
 */
#ifndef LANTERN_ACTOR_BODY_H
#define LANTERN_ACTOR_BODY_H

#include "Bitmap/Bitmap.h"
#include "Support/Box3.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "VFile/VFile.h"

#include <stdint.h>

#define BODY_VERSION        241
#define BODY_LEVEL_MAX      4
#define BODY_COUNT_MAX      32767
/* The box of a bone without vertices. */
#define BODY_BOX_EMPTY_MIN  9.0e9f
#define BODY_BOX_EMPTY_MAX  -9.0e9f
/* Corners closer than this on every axis (and in U and V) share a vertex. */
#define BODY_MATCH_TOLERANCE 0.001f

/* The records as they lie in the geometry file. */
typedef struct BodyVertex {
    Vec3    Position;       /* in the space of its bone */
    float   U, V;
    uint8_t InUse;
    uint8_t Reserved;
    int16_t Bone;
} BodyVertex;
static_assert(sizeof(BodyVertex) == 24, "a body vertex is 24 bytes");

typedef struct BodyNormal {
    Vec3    Normal;
    uint8_t InUse;
    uint8_t Reserved;
    int16_t Bone;
} BodyNormal;
static_assert(sizeof(BodyNormal) == 16, "a body normal is 16 bytes");

typedef struct BodyBone {
    Vec3      BoxMin, BoxMax;
    Transform Attachment;
    int16_t   Parent;       /* -1 for a root bone */
    int16_t   Reserved;
} BodyBone;
static_assert(sizeof(BodyBone) == 76, "a body bone is 76 bytes");

typedef struct BodyFace {
    int16_t Vertex[3];
    int16_t Normal[3];
    int16_t Material;
} BodyFace;
static_assert(sizeof(BodyFace) == 14, "a body face is 14 bytes");

/* One corner of a face given to Body_AddFace. */
typedef struct BodyCorner {
    Vec3    Position;
    Vec3    Normal;
    float   U, V;
    int32_t Bone;
} BodyCorner;

typedef struct Body Body;

Body *Body_Create(void);
void  Body_Destroy(Body **B);
int   Body_IsValid(const Body *B);

int         Body_AddBone(Body *B, int32_t Parent, const char *Name, const Transform *Attachment,
                         int32_t *Index);
int32_t     Body_GetBoneCount(const Body *B);
int         Body_GetBone(const Body *B, int32_t Index, const char **Name, Transform *Attachment,
                         int32_t *Parent);
int         Body_GetBoneByName(const Body *B, const char *Name, int32_t *Index, Transform *Attachment,
                               int32_t *Parent);
uint32_t    Body_GetBoneNameChecksum(const Body *B);
/* Index -1 is the overall box; 0 when the box is empty. */
int         Body_GetBoneBoundingBox(const Body *B, int32_t Index, Vec3 *Min, Vec3 *Max);
int         Body_SetBoneBoundingBox(Body *B, int32_t Index, const Vec3 *Min, const Vec3 *Max);

int Body_AddFace(Body *B, const BodyCorner *Corner0, const BodyCorner *Corner1,
                 const BodyCorner *Corner2, int32_t Material);

/* The body takes a reference to the bitmap (which may be null). */
int     Body_AddMaterial(Body *B, const char *Name, Bitmap *Bmp, float Red, float Green, float Blue,
                         int32_t *Index);
int32_t Body_GetMaterialCount(const Body *B);
int     Body_GetMaterial(const Body *B, int32_t Index, const char **Name, Bitmap **Bmp, float *Red,
                         float *Green, float *Blue);
int     Body_SetMaterial(Body *B, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue);

int32_t Body_GetLevelCount(const Body *B);
int     Body_GetGeometryStats(Body *B, int32_t Level, int32_t *VertexCount, int32_t *FaceCount,
                              int32_t *NormalCount);

/*
 * The arrays in their final order, for whoever draws the body; valid
 * until the body changes.  Null with a count of 0 when there are none.
 */
const BodyVertex *Body_GetVertices(Body *B, int32_t *Count);
const BodyNormal *Body_GetNormals(Body *B, int32_t *Count);
const BodyFace   *Body_GetFaces(Body *B, int32_t Level, int32_t *Count);
const BodyBone   *Body_GetBones(const Body *B, int32_t *Count);

Body *Body_Read(VFSFile *File);
int   Body_Write(Body *B, VFSFile *File);

#endif
