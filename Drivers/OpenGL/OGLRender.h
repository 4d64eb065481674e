/*
 * OGLRender.h - the OpenGL driver's frames and drawing: brackets, the
 * three polygon operations, screen bitmaps, screenshot, gamma and fog.
 *
 * Everything is drawn in the screen projection DrvInit sets up: X and Y
 * are pixels with Y downwards, and a vertex's depth is written as 1/Z - 1.
 */
#ifndef LANTERN_DRIVERS_OPENGL_OGLRENDER_H
#define LANTERN_DRIVERS_OPENGL_OGLRENDER_H

#include <GL/gl.h>

#include "DriverInterface/DriverInterface.h"

int32_t OGL_SceneBegin(int32_t ClearScreen, int32_t ClearDepth, const int32_t *Rect);
int32_t OGL_SceneEnd(void);
int32_t OGL_WorldBegin(void);
int32_t OGL_WorldEnd(void);
int32_t OGL_MeshesBegin(void);
int32_t OGL_MeshesEnd(void);
int32_t OGL_ModelsBegin(void);
int32_t OGL_ModelsEnd(void);
int32_t OGL_DrawGouraudPoly(TLVertex *Pts, int32_t Count, uint32_t Flags);
int32_t OGL_DrawWorldPoly(TLVertex *Pts, int32_t Count, THandle Texture, PolyTexInfo *TexInfo,
                          LightmapInfo *Lightmap, uint32_t Flags);
int32_t OGL_DrawTexturedPoly(TLVertex *Pts, int32_t Count, THandle Texture, uint32_t Flags);
int32_t OGL_DrawScreenBitmap(THandle Bitmap, const DriverRect *Source, int32_t X, int32_t Y);
int32_t OGL_SaveScreenshot(const char *FileName);
int32_t OGL_SetGamma(float Gamma);
int32_t OGL_GetGamma(float *Gamma);
int32_t OGL_SetFog(int32_t Enable, float R, float G, float B, float Start, float End);

/* Binds H's texture on unit 0 or 1 (the unit must be active) and uploads it if dirty. */
void OGL_BindHandle(struct THandleData *H, int Unit);
/* Forgets a deleted texture name wherever it is remembered as bound. */
void OGL_ForgetTexture(GLuint Name);

#endif
