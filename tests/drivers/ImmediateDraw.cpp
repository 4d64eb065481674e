/*
 * ImmediateDraw.cpp - linked into a test build of the OpenGL driver in
 * place of the platform's extension lookup: it does not find the entry
 * that points unit 1's coordinate array, so the driver draws every world
 * face at once, one fan at a time, with a lightmap texture per face.  The
 * pictures of this build are what the gathered faces must look like.
 */
#include "Platform/GLContext.h"

#include <GL/glx.h>
#include <string.h>

void *Platform_GLGetProcAddress(const char *Name)
{
    if (!Name || strcmp(Name, "glClientActiveTextureARB") == 0)
        return nullptr;
    return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(Name)));
}
