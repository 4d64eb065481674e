/*
 * SingleTextureUnit.cpp - linked into a test build of the OpenGL driver in
 * place of the platform's extension lookup: it does not find the
 * multitexture entries, so the driver lights world faces in two passes.
 */
#include "Platform/GLContext.h"

#include <GL/glx.h>
#include <string.h>

void *Platform_GLGetProcAddress(const char *Name)
{
    if (!Name || strcmp(Name, "glActiveTextureARB") == 0)
        return nullptr;
    return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(Name)));
}
