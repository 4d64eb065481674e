/*
 * GLProcAddress.cpp - OpenGL extension entries by name, on GLX.
 *
 * A file of its own so that a test build of the driver can offer a
 * context with fewer extension entries.
 */
#include "Platform/GLContext.h"

#include <GL/glx.h>

void *Platform_GLGetProcAddress(const char *Name)
{
    if (!Name)
        return nullptr;
    return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(Name)));
}
