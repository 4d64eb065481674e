/*
 * XFArray.h - a counted array of transforms: the world transform of every
 * joint of a pose, handed as one block to whoever skins a body with it.
 */
#ifndef LANTERN_ACTOR_XFARRAY_H
#define LANTERN_ACTOR_XFARRAY_H

#include "Support/Transform.h"

#include <stdint.h>

typedef struct XFArray XFArray;

/* Count identity transforms; 101 when it cannot be allocated. */
XFArray   *XFArray_Create(int32_t Count);
void       XFArray_Destroy(XFArray **Array);
int32_t    XFArray_GetCount(const XFArray *Array);
Transform *XFArray_GetElements(XFArray *Array);
const Transform *XFArray_GetConstElements(const XFArray *Array);

#endif
