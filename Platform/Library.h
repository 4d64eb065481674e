/*
 * Library.h - loading shared libraries and looking up their exports.
 *
 * Engine paths may use the backslash; the loader turns every backslash into
 * a forward slash before it asks the system, so "." joined with "Finch.dll"
 * loads "./Finch.dll".
 */
#ifndef LANTERN_PLATFORM_LIBRARY_H
#define LANTERN_PLATFORM_LIBRARY_H

typedef struct PlatformLibrary PlatformLibrary;

PlatformLibrary *Platform_LoadLibrary(const char *Path);    /* null if it does not load */
void            *Platform_GetProcAddress(PlatformLibrary *Library, const char *Name);
int              Platform_FreeLibrary(PlatformLibrary *Library);

#endif
