/*
 * CameraRecord.h - the layout of the Camera record, shared by the camera
 * and the frustum code.  Everyone else treats Camera as opaque.
 */
#ifndef LANTERN_WORLD_CAMERARECORD_H
#define LANTERN_WORLD_CAMERARECORD_H

#include <stdint.h>

#include "Support/Transform.h"
#include "World/Camera.h"

struct Camera {
    float     Fov;                  /* never closer to 0 than CAMERA_MIN_FOV */
    float     Width, Height;        /* may be <= 0 for an empty rectangle */
    float     Left, Right, Top, Bottom;
    float     XRatio, YRatio;
    float     Scale;                /* screen units per unit of x/z */
    float     XCenter, YCenter;

    Transform WorldToCamera;
    Transform XForm;                /* camera to world */
    Vec3      Pos;

    int32_t   UseVisXForm;
    Transform VisXForm;
    Transform VisWorldToCamera;
    Vec3      VisPos;

    /*
     * Of atan(2.Scale/Width) and atan(2.Scale/Height): the angle between the
     * view axis and each side plane's normal, the complement of the
     * half-angle of the view.
     */
    float     SinH, CosH, SinV, CosV;

    float     ZScale;
    int32_t   FarClipEnabled;
    float     FarClipZ;
};

#define CAMERA_MIN_FOV      0.0001f
#define CAMERA_MIN_SIZE     0.0001f
#define CAMERA_MIN_DEPTH    0.01f
#define CAMERA_ZSCALE       0.5f

#endif
