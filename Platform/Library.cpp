/*
 * Library.cpp - shared libraries on dlopen.
 */
#include "Platform/Library.h"

#include <dlfcn.h>
#include <string>

PlatformLibrary *Platform_LoadLibrary(const char *Path)
{
    if (!Path || !Path[0])
        return nullptr;

    std::string SystemPath(Path);
    for (char &C : SystemPath)
        if (C == '\\')
            C = '/';

    /* A name without a slash would send dlopen searching the system's
       library path; the engine always names a file. */
    if (SystemPath.find('/') == std::string::npos)
        SystemPath.insert(0, "./");

    /* RTLD_LOCAL keeps each driver's symbols to itself: every driver exports
       the same DriverHook. */
    return static_cast<PlatformLibrary *>(dlopen(SystemPath.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void *Platform_GetProcAddress(PlatformLibrary *Library, const char *Name)
{
    if (!Library || !Name)
        return nullptr;
    return dlsym(Library, Name);
}

int Platform_FreeLibrary(PlatformLibrary *Library)
{
    if (!Library)
        return 0;
    return dlclose(Library) == 0;
}
