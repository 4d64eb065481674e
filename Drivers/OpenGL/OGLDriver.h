/*
 * OGLDriver.h - the OpenGL driver's global state, shared by its modules:
 * entry and context (OGLDriver.cpp), texture handles (OGLTHandle.cpp) and
 * drawing (OGLRender.cpp).
 *
 * One table, one context per process: the engine calls the driver from
 * its own thread only.
 */
#ifndef LANTERN_DRIVERS_OPENGL_OGLDRIVER_H
#define LANTERN_DRIVERS_OPENGL_OGLDRIVER_H

#include <GL/gl.h>
#include <GL/glext.h>

#include "DriverInterface/DriverInterface.h"
#include "Platform/GLContext.h"
#include "Platform/Window.h"

#define OGL_ERROR_CODE      7           /* every error of this driver */
#define OGL_ERROR_TEXT_MAX  256
#define OGL_NO_TEXTURE      0xFFFFFFFFu /* no texture name remembered */

struct OGLState {
    int32_t            ErrorCode;
    char               ErrorText[OGL_ERROR_TEXT_MAX];
    int32_t            ColorBits;
    int32_t            DepthBits;
    PlatformWindow    *Window;
    PlatformGLContext *Context;
    int32_t            Width, Height;
    int                DisplayChanged;
    int                RenderingOn;
    int                Multitexture;
    int32_t            MaxTextureSize;
    float              Gamma;
    GLuint             BoundTexture[2];     /* last name bound on units 0 and 1 */
    GLuint             StagingTexture;      /* draws oversize 2D bitmaps */
    PFNGLACTIVETEXTUREARBPROC    ActiveTexture;
    PFNGLMULTITEXCOORD4FARBPROC  MultiTexCoord4f;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;   /* for unit 1's coordinate array */
};

extern OGLState    OGL;
extern DriverTable OGL_Table;

/* Stores code 7 and Text (empty when null) as the driver's last error. */
void OGL_SetError(const char *Text);

#endif
