/*
 * Camera.cpp - view transforms and the projection onto the screen.
 *
 * The projection is a plain perspective divide: x' = XCenter + Scale.x/d,
 * y' = YCenter - Scale.y/d with d = -z, so one unit of x/z is Scale
 * pixels on both axes and the wider side of the rectangle spans Fov.
 */
#include "World/Camera.h"
#include "World/CameraRecord.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>

#define ERRORLOG_SOURCE "Camera"

// Fails with a logged error and returns nullptr when Rect is null or the allocation fails;
// otherwise the caller owns the result and releases it with Camera_Destroy.
Camera *Camera_Create(float Fov, const EngineRect *Rect)
{
    if (!Rect) {
        ERRORLOG_ADD(-1, "no rectangle");
        return nullptr;
    }
    // The cleared allocation leaves far clipping and the visibility view off, and every transform
    // zeroed, until the setters below are called.
    Camera *C = (Camera *)Ram_AllocateClear(sizeof(Camera));
    if (!C) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    // ZScale is set here rather than in Camera_SetAttributes, so changing the rectangle later
    // keeps any ZScale the caller chose.
    C->ZScale = CAMERA_ZSCALE;
    Camera_SetAttributes(C, Fov, Rect);
    return C;
}

void Camera_Destroy(Camera **CameraPtr)
{
    // A null handle or an already-destroyed camera is a no-op; clearing *CameraPtr makes a second
    // call harmless.
    if (!CameraPtr || !*CameraPtr)
        return;
    Ram_Free(*CameraPtr);
    *CameraPtr = nullptr;
}

int Camera_SetAttributes(Camera *C, float Fov, const EngineRect *Rect)
{
    // A null Rect returns 0 and leaves the camera as it was.
    if (!Rect)
        return 0;
    // A Fov within CAMERA_MIN_FOV of zero, of either sign, becomes +CAMERA_MIN_FOV, so the
    // divisions by Fov below stay finite.
    if (fabsf(Fov) < CAMERA_MIN_FOV)
        Fov = CAMERA_MIN_FOV;
    C->Fov = Fov;
    C->Left = (float)Rect->Left;
    C->Right = (float)Rect->Right;
    C->Top = (float)Rect->Top;
    C->Bottom = (float)Rect->Bottom;
    /* In double: the difference of two extreme ints does not fit an int. */
    C->Width = (float)((double)Rect->Right - Rect->Left + 1.0);
    C->Height = (float)((double)Rect->Bottom - Rect->Top + 1.0);

    // An empty or inverted rectangle keeps its raw Width or Height in the record, but the ratios
    // use CAMERA_MIN_SIZE so they stay positive.
    float Width = C->Width > 0.0f ? C->Width : CAMERA_MIN_SIZE;
    float Height = C->Height > 0.0f ? C->Height : CAMERA_MIN_SIZE;
    C->XRatio = Width / Fov;
    C->YRatio = Height / Fov;
    // The wider side decides the scale, for example 640x480 with Fov 2 gives XRatio 320, YRatio
    // 240 and Scale 320.
    C->Scale = C->XRatio > C->YRatio ? C->XRatio : C->YRatio;
    // For Left 0 and Width 640 the centre is 319.5, midway between pixels 319 and 320.
    C->XCenter = C->Left + C->Width * 0.5f - 0.5f;
    C->YCenter = C->Top + C->Height * 0.5f - 0.5f;

    // Fov*XRatio is the clamped width, so this is atan(2*Scale/Width); with 640x480 and Scale 320
    // that gives 45 degrees horizontally and about 53.13 degrees vertically.
    float AngleH = atanf(2.0f * C->Scale / (Fov * C->XRatio));
    float AngleV = atanf(2.0f * C->Scale / (Fov * C->YRatio));
    C->SinH = sinf(AngleH);
    C->CosH = cosf(AngleH);
    C->SinV = sinf(AngleV);
    C->CosV = cosf(AngleV);
    return 1;
}

void Camera_SetZScale(Camera *C, float ZScale)
{
    // Only Project's depth uses this; Camera_ProjectInverseZ ignores it.
    C->ZScale = ZScale;
}

float Camera_GetZScale(const Camera *C)
{
    return C->ZScale;
}

void Camera_SetFarClip(Camera *C, int32_t Enabled, float Z)
{
    C->FarClipEnabled = Enabled;
    C->FarClipZ = Z;
}

void Camera_GetFarClip(const Camera *C, int32_t *Enabled, float *Z)
{
    *Enabled = C->FarClipEnabled;
    *Z = C->FarClipZ;
}

void Camera_GetClippingRect(const Camera *C, EngineRect *Rect)
{
    Rect->Left = (int32_t)C->Left;
    Rect->Right = (int32_t)C->Right;
    Rect->Top = (int32_t)C->Top;
    Rect->Bottom = (int32_t)C->Bottom;
}

void Camera_GetWidthHeight(const Camera *C, int32_t *Width, int32_t *Height)
{
    *Width = (int32_t)C->Width;
    *Height = (int32_t)C->Height;
}

float Camera_GetScale(const Camera *C)
{
    return C->Scale;
}

// This must be called before any transform, projection or ScreenRay, which otherwise use the
// zeroed transforms from Camera_Create.
void Camera_SetWorldSpaceXForm(Camera *C, const Transform *XForm)
{
    C->XForm = *XForm;
    Transform_RigidInverse(&C->XForm, &C->WorldToCamera);
    // The translation of camera-to-world is the eye position in world space.
    C->Pos = C->XForm.T;
}

void Camera_SetWorldSpaceVisXForm(Camera *C, const Transform *XForm)
{
    // A null XForm only switches the second view off; the getters then fall back to XForm and Pos.
    if (!XForm) {
        C->UseVisXForm = 0;
        return;
    }
    C->VisXForm = *XForm;
    Transform_RigidInverse(&C->VisXForm, &C->VisWorldToCamera);
    C->VisPos = C->VisXForm.T;
    C->UseVisXForm = 1;
}

void Camera_GetWorldSpaceXForm(const Camera *C, Transform *XForm)
{
    *XForm = C->XForm;
}

void Camera_GetCameraSpaceXForm(const Camera *C, Transform *XForm)
{
    *XForm = C->WorldToCamera;
}

void Camera_GetVisXForm(const Camera *C, Transform *XForm)
{
    *XForm = C->UseVisXForm ? C->VisXForm : C->XForm;
}

void Camera_GetPos(const Camera *C, Vec3 *Pos)
{
    *Pos = C->Pos;
}

void Camera_GetVisPos(const Camera *C, Vec3 *Pos)
{
    *Pos = C->UseVisXForm ? C->VisPos : C->Pos;
}

void Camera_TransformPoint(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    Transform_Point(&C->WorldToCamera, P, Out);
}

void Camera_TransformArray(const Camera *C, const Vec3 *In, Vec3 *Out, int Count)
{
    Transform_Points(&C->WorldToCamera, In, Out, Count);
}

/* The distance in front of the eye, never so small that the divide blows up. */
static float Depth(const Vec3 *P)
{
    // The view looks down -Z, so Z = -5 gives depth 5; Z at or above -0.01 gives 0.01, scaling x
    // and y by 100*Scale.
    float D = -P->Z;
    return D < CAMERA_MIN_DEPTH ? CAMERA_MIN_DEPTH : D;
}

static void ProjectXY(const Camera *C, const Vec3 *P, float D, Vec3 *Out)
{
    float S = C->Scale / D;
    float X = S * P->X + C->XCenter;
    // Screen Y grows downward, hence the subtraction, for example Scale 320 and point (1, 0.5, -2)
    // give S 160, X 479.5 and Y 159.5.
    float Y = C->YCenter - S * P->Y;
    Out->X = X;
    Out->Y = Y;
}

/*
 * The array operations call these file-local forms: the library is built
 * position-independent, so a call to an exported function cannot be
 * inlined and would cost a call per point.
 */
static void Project(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    float D = Depth(P);
    ProjectXY(C, P, D, Out);
    // With the default ZScale of 0.5, a depth of 2 gives 1.0.
    Out->Z = C->ZScale * D;
}

static void ProjectClamped(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    Project(C, P, Out);
    // Only X and Y are held to the inclusive rectangle; Z keeps the projected depth.
    if (Out->X < C->Left)
        Out->X = C->Left;
    if (Out->X > C->Right)
        Out->X = C->Right;
    if (Out->Y < C->Top)
        Out->Y = C->Top;
    if (Out->Y > C->Bottom)
        Out->Y = C->Bottom;
}

static void TransformAndProject(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    Vec3 Local;
    // Going through Local lets Out be the same vertex as P.
    Transform_Point(&C->WorldToCamera, P, &Local);
    Project(C, &Local, Out);
}

void Camera_Project(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    Project(C, P, Out);
}

void Camera_ProjectInverseZ(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    float D = Depth(P);
    ProjectXY(C, P, D, Out);
    // A depth of 2 gives 0.5; the minimum depth gives 100.
    Out->Z = 1.0f / D;
}

void Camera_ProjectClamped(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    ProjectClamped(C, P, Out);
}

void Camera_TransformAndProject(const Camera *C, const Vec3 *P, Vec3 *Out)
{
    TransformAndProject(C, P, Out);
}

void Camera_TransformAndProjectArray(const Camera *C, const Vec3 *In, Vec3 *Out, int Count)
{
    for (int Index = 0; Index < Count; Index++)
        TransformAndProject(C, &In[Index], &Out[Index]);
}

void Camera_TransformAndProjectVertices(const Camera *C, const TLVertex *In, TLVertex *Out,
                                        int Count)
{
    for (int Index = 0; Index < Count; Index++) {
        // The whole vertex is copied first so its other fields carry over and In may equal Out.
        TLVertex Vertex = In[Index];
        Vec3 Position = { Vertex.X, Vertex.Y, Vertex.Z }, Local;
        Transform_Point(&C->WorldToCamera, &Position, &Local);
        ProjectClamped(C, &Local, &Position);
        Vertex.X = Position.X;
        Vertex.Y = Position.Y;
        Vertex.Z = Position.Z;
        Out[Index] = Vertex;
    }
}

void Camera_ScreenRay(const Camera *C, float X, float Y, Vec3 *Out)
{
    Vec3 Forward, Left, Up, Ray;
    // This uses the main view only, never VisXForm.
    Transform_GetForward(&C->XForm, &Forward);
    Transform_GetLeft(&C->XForm, &Left);
    Transform_GetUp(&C->XForm, &Up);
    Vec3_Scale(&Forward, C->Scale, &Ray);
    // This inverts ProjectXY: a point Scale pixels right of the centre gives Forward minus Left,
    // 45 degrees off the axis; the centre itself gives Forward.
    Vec3_MultiplyAdd(&Ray, C->XCenter - X, &Left, &Ray);
    Vec3_MultiplyAdd(&Ray, C->YCenter - Y, &Up, &Ray);
    Vec3_Normalize(&Ray);
    *Out = Ray;
}
