/*
 * OGLBatch.h - what makes the OpenGL driver ask the GL for less: a cache
 * of the GL state it changes often, opaque world faces gathered into
 * vertex arrays grouped by texture and lightmap page, and the lightmap
 * pages themselves (many faces' lightmaps in a few large textures).
 *
 * Opaque world faces are gathered while a scene is drawn and drawn at
 * the next flush; every operation whose result depends on what was drawn
 * before it (see-through faces, other polygons, screen bitmaps, the
 * screenshot, the end of the scene, texture changes) flushes first, so
 * each call's visible result is the one it would have drawn at once.
 */
#ifndef LANTERN_DRIVERS_OPENGL_OGLBATCH_H
#define LANTERN_DRIVERS_OPENGL_OGLBATCH_H

#include <GL/gl.h>

#include "DriverInterface/DriverInterface.h"

struct THandleData;

/* Side of a lightmap page in texels. */
#define OGL_PAGE_SIZE   1024

/* One gathered vertex: screen position and depth, colour, and the two
   projective texture coordinates (S·W, T·W, 0, W) of the base texture and
   of the lightmap page. */
struct BatchVertex {
    GLfloat X, Y, Z;
    GLubyte Color[4];
    GLfloat Tex[4];
    GLfloat Light[4];
};

/* The state cache: forgotten when a context is made, so that the first
   request of each kind reaches the GL. */
void OGL_StateForget(void);
void OGL_SetBlend(int On);
void OGL_SetDepthTest(int On);
void OGL_SetActiveUnit(int Unit);
/* Texturing on Unit; leaves Unit active only when it is 0. */
void OGL_SetTexturing(int Unit, int On);

/* Whether opaque world faces can be gathered (two units and client-side
   arrays for both). */
int OGL_BatchAvailable(void);
/* Gathers a fan of Count vertices (already mapped) under Texture and the
   page Light lies in (null for a face without lightmap). */
void OGL_BatchFan(const BatchVertex *Fan, int32_t Count, THandleData *Texture, THandleData *Light);
/* Draws everything gathered; the GL state stays as the immediate paths
   expect it (unit 0 active, unit 1 off). */
void OGL_Flush(void);
/* Draws one see-through fan at once, blended over what is there. */
void OGL_DrawFan(const BatchVertex *Fan, int32_t Count, THandleData *Texture, THandleData *Light);
/* Forgets what was gathered without drawing it. */
void OGL_BatchDrop(void);

/* Gives Light a place in a page when it has none, and puts its pixels
   there when they changed; 0 when it cannot be placed. */
int OGL_PagePlace(THandleData *Light);
/* Page coordinates of a lightmap texel-space position (texels from the
   lightmap's first texel), 0..1 across the page. */
float OGL_PageCoord(int32_t PageOrigin, float Texels);
/* Frees Light's place; the page is reused whole once it holds nothing. */
void OGL_PageRelease(THandleData *Light);
/* Deletes every page; with Context 0 the context is already gone and
   only the records are dropped. */
void OGL_PagesReset(int Context);

#endif
