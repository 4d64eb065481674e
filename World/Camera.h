/*
 * Camera.h - the view every 3D drawing goes through: where the eye is, the
 * screen rectangle it fills and the projection onto that rectangle.
 *
 * Camera space has the eye at the origin looking down -Z, +X to the right
 * and +Y up.  Projected points have screen X to the right, screen Y down
 * and Z a depth that grows with distance.
 */
#ifndef LANTERN_WORLD_CAMERA_H
#define LANTERN_WORLD_CAMERA_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Support/Rect.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"

typedef struct Camera Camera;

/*
 * Fov is a field-of-view factor: the screen spans Width / Fov units per
 * unit of x/z across the wider side.  Rect is inclusive.
 */
Camera *Camera_Create(float Fov, const EngineRect *Rect);
void    Camera_Destroy(Camera **CameraPtr);
int     Camera_SetAttributes(Camera *C, float Fov, const EngineRect *Rect);

void    Camera_SetZScale(Camera *C, float ZScale);
float   Camera_GetZScale(const Camera *C);
/* Z is a projected depth, as Camera_Project produces it. */
void    Camera_SetFarClip(Camera *C, int32_t Enabled, float Z);
void    Camera_GetFarClip(const Camera *C, int32_t *Enabled, float *Z);
void    Camera_GetClippingRect(const Camera *C, EngineRect *Rect);
void    Camera_GetWidthHeight(const Camera *C, int32_t *Width, int32_t *Height);
float   Camera_GetScale(const Camera *C);

/* XForm maps camera space to world space; it must be rigid. */
void    Camera_SetWorldSpaceXForm(Camera *C, const Transform *XForm);
/* A second view used only to decide visibility; null goes back to the first. */
void    Camera_SetWorldSpaceVisXForm(Camera *C, const Transform *XForm);
void    Camera_GetWorldSpaceXForm(const Camera *C, Transform *XForm);
void    Camera_GetCameraSpaceXForm(const Camera *C, Transform *XForm);    /* world to camera */
void    Camera_GetVisXForm(const Camera *C, Transform *XForm);
void    Camera_GetPos(const Camera *C, Vec3 *Pos);
void    Camera_GetVisPos(const Camera *C, Vec3 *Pos);

/* World space to camera space. */
void    Camera_TransformPoint(const Camera *C, const Vec3 *P, Vec3 *Out);
void    Camera_TransformArray(const Camera *C, const Vec3 *In, Vec3 *Out, int Count);

/*
 * Camera space to the screen.  Points at or behind the eye are projected
 * as if 0.01 in front of it.
 */
void    Camera_Project(const Camera *C, const Vec3 *P, Vec3 *Out);
void    Camera_ProjectInverseZ(const Camera *C, const Vec3 *P, Vec3 *Out);    /* Z = 1/depth */
void    Camera_ProjectClamped(const Camera *C, const Vec3 *P, Vec3 *Out);     /* kept on the rectangle */

/* World space straight to the screen (Camera_Project). */
void    Camera_TransformAndProject(const Camera *C, const Vec3 *P, Vec3 *Out);
void    Camera_TransformAndProjectArray(const Camera *C, const Vec3 *In, Vec3 *Out, int Count);
/*
 * Driver vertices whose X, Y, Z are a world-space position: the position is
 * transformed and projected onto the rectangle (Camera_ProjectClamped),
 * the other fields copied.  In and Out may be the same array.
 */
void    Camera_TransformAndProjectVertices(const Camera *C, const TLVertex *In, TLVertex *Out,
                                           int Count);

/* The normalised world-space direction through the screen point (X, Y). */
void    Camera_ScreenRay(const Camera *C, float X, float Y, Vec3 *Out);

#endif
