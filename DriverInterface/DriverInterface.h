/*
 * DriverInterface.h - the contract between the engine and every rendering
 * driver library.
 *
 * A driver library exports one function, DriverHook, which hands the engine
 * the driver's DriverTable: identification, counters and the operations the
 * engine calls.  The table is version 100.3.  Everything that crosses the
 * boundary is declared here; the header is valid C and C++ so that a driver
 * can be written in either.
 *
 * Pointer fields are native pointers; every other field has the width given
 * here, and the layouts that are embedded in engine records are fixed by
 * the assertions at the end.
 */
#ifndef LANTERN_DRIVERINTERFACE_H
#define LANTERN_DRIVERINTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DRIVER_VERSION_MAJOR    100
#define DRIVER_VERSION_MINOR    3

#define DRIVER_NAME_MAX         512     /* names passed to callbacks are shorter */

/* The window handle: a platform window record (Platform/Window.h). */
struct PlatformWindow;

/* An opaque, driver-owned texture handle; null means "no handle". */
typedef struct THandleData *THandle;

/* One texture format a driver offers. */
typedef struct DriverPixelFormat {
    int32_t  Format;                    /* a PixelFormat value */
    uint32_t Flags;                     /* DPF_ bits */
} DriverPixelFormat;

#define DPF_2D                  0x00001u    /* 2D screen bitmaps */
#define DPF_3D                  0x00002u    /* textures of 3D polygons */
#define DPF_LIGHTMAP            0x00004u    /* lightmaps */
#define DPF_PALETTE             0x00008u    /* palette handles */
#define DPF_ALPHA               0x00010u    /* alpha-map handles */
#define DPF_NEEDS_ALPHA_MAP     0x10000u    /* alpha comes from an attached alpha map */
#define DPF_CAN_COLORKEY        0x20000u    /* handles honour a colour key */
#define DPF_PREFERRED_3D        0x40000u    /* the driver's preferred 3D format */

typedef struct DriverCapabilities {
    uint32_t SupportFlags;              /* CAP_ bits */
    uint32_t PreferenceFlags;           /* PREF_ bits */
} DriverCapabilities;

#define CAP_GAMMA               0x4u    /* the driver applies gamma itself */
#define PREF_NO_MIRRORS         0x1u    /* draw mirror faces as plain faces */

/* Handed to DrvInit; the driver may write Width and Height back. */
typedef struct DriverInitInfo {
    char                   AppName[512];
    int32_t                DriverId;
    char                   DriverName[512];
    int32_t                ModeId;
    char                   ModeName[512];
    int32_t                Width;           /* -1 for a window mode */
    int32_t                Height;          /* -1 for a window mode */
    struct PlatformWindow *Window;
} DriverInitInfo;

typedef struct THandleInfo {
    int32_t           Width;                /* of the asked mip level */
    int32_t           Height;
    int32_t           Stride;               /* pixels from one row to the next */
    uint32_t          ColorKey;             /* valid with THINFO_HAS_COLORKEY */
    uint32_t          Flags;
    DriverPixelFormat PixelFormat;
} THandleInfo;

#define THINFO_HAS_COLORKEY     0x1u

/* A transformed-and-lit vertex in screen space. */
typedef struct TLVertex {
    float X, Y;                 /* pixels; Y grows downwards */
    float Z;                    /* view-space depth, at least 1 when visible */
    float U, V;
    float R, G, B;              /* 0-255 */
    float A;                    /* 0-255; vertex 0's A, and only with RF_ALPHA */
} TLVertex;

/* Render flags of the polygon operations. */
#define RF_ALPHA                0x01u
#define RF_HINT_2               0x02u
#define RF_NO_DEPTH_TEST        0x04u
#define RF_HINT_8               0x08u
#define RF_HINT_16              0x10u
#define RF_HINT_32              0x20u

/* Texel space of a world face: U / DrawScaleU + ShiftU (likewise V). */
typedef struct PolyTexInfo {
    float ShiftU, ShiftV;
    float DrawScaleU, DrawScaleV;
} PolyTexInfo;

/* One lightmapped world face, owned by the world. */
typedef struct LightmapInfo {
    int16_t             Width, Height;      /* lightmap texels, 16 texture units each */
    int32_t             MinU, MinV;
    uint8_t            *RGBLight[2];        /* [0] face light, [1] extra map or null */
    int32_t             Face;
    struct THandleData *THandle;            /* the lightmap's texture handle */
} LightmapInfo;

/* The engine's current-face record, filled before each DrawWorldPoly. */
typedef struct FaceTexInfo {
    float   AxisU[3];
    float   AxisV[3];
    int32_t LightMinU, LightMinV;
    int32_t LightWidth16, LightHeight16;    /* lightmap size times 16 */
    float   ShiftU, ShiftV;
} FaceTexInfo;

/* A driver rectangle: Left, Top, Right, Bottom; Right and Bottom exclusive. */
typedef struct DriverRect {
    int32_t Left, Top, Right, Bottom;
} DriverRect;

typedef int32_t (*SubDriverCallback)(int32_t Id, const char *Name, void *Context);
typedef int32_t (*ModeCallback)(int32_t Id, const char *Name, int32_t Width, int32_t Height,
                                void *Context);
typedef int32_t (*PixelFormatCallback)(DriverPixelFormat *Format, void *Context);
typedef void    (*LightmapSetupCallback)(LightmapInfo *Info, int32_t *Changed);

/* The driver table: 45 entries in this order. */
typedef struct DriverTable {
    const char *Name;                                                   /*  0 */
    int32_t     VersionMajor;                                           /*  1 */
    int32_t     VersionMinor;                                           /*  2 */
    int32_t     LastError;                                              /*  3 */
    const char *LastErrorText;                                          /*  4 */

    int32_t (*ListSubDrivers)(SubDriverCallback Cb, void *Context);     /*  5 */
    int32_t (*ListModes)(int32_t SubDriverId, const char *SubDriverName,
                         ModeCallback Cb, void *Context);               /*  6 */
    int32_t (*ListPixelFormats)(PixelFormatCallback Cb, void *Context); /*  7 */
    int32_t (*DrvInit)(DriverInitInfo *Info);                           /*  8 */
    int32_t (*DrvShutdown)(void);                                       /*  9 */
    int32_t (*DrvReset)(void);                                          /* 10 */
    int32_t (*WindowNotify)(void);                                      /* 11 */
    int32_t (*SetRendering)(int32_t On);                                /* 12 */

    THandle (*THandleCreate)(int32_t Width, int32_t Height, int32_t NumMipLevels,
                             const DriverPixelFormat *Format);          /* 13 */
    int32_t (*THandleDestroy)(THandle Handle);                          /* 14 */
    int32_t (*THandleLock)(THandle Handle, int32_t MipLevel, void **Buffer); /* 15 */
    int32_t (*THandleUnlock)(THandle Handle, int32_t MipLevel);         /* 16 */
    int32_t (*THandleSetPalette)(THandle Handle, THandle Palette);      /* 17 */
    THandle (*THandleGetPalette)(THandle Handle);                       /* 18 */
    int32_t (*THandleSetAlpha)(THandle Handle, THandle AlphaMap);       /* 19 */
    THandle (*THandleGetAlpha)(THandle Handle);                         /* 20 */
    int32_t (*THandleGetInfo)(THandle Handle, int32_t MipLevel, THandleInfo *Info); /* 21 */

    int32_t (*SceneBegin)(int32_t ClearScreen, int32_t ClearDepth,
                          const int32_t *Rect);                         /* 22 */
    int32_t (*SceneEnd)(void);                                          /* 23 */
    int32_t (*WorldBegin)(void);                                        /* 24 */
    int32_t (*WorldEnd)(void);                                          /* 25 */
    int32_t (*MeshesBegin)(void);                                       /* 26 */
    int32_t (*MeshesEnd)(void);                                         /* 27 */
    int32_t (*ModelsBegin)(void);                                       /* 28 */
    int32_t (*ModelsEnd)(void);                                         /* 29 */

    int32_t (*DrawGouraudPoly)(TLVertex *Vertices, int32_t Count, uint32_t Flags); /* 30 */
    int32_t (*DrawWorldPoly)(TLVertex *Vertices, int32_t Count, THandle Texture,
                             PolyTexInfo *TexInfo, LightmapInfo *Lightmap,
                             uint32_t Flags);                           /* 31 */
    int32_t (*DrawTexturedPoly)(TLVertex *Vertices, int32_t Count, THandle Texture,
                                uint32_t Flags);                        /* 32 */
    int32_t (*DrawScreenBitmap)(THandle Handle, const DriverRect *Source,
                                int32_t X, int32_t Y);                  /* 33 */

    int32_t     WorldCounterA;                                          /* 34 */
    int32_t     WorldCounterB;                                          /* 35 */
    int32_t     PolyCount;                                              /* 36 */
    void       *AuxInfo;                                                /* 37 */

    int32_t (*SaveScreenshot)(const char *FileName);                    /* 38 */
    int32_t (*SetGamma)(float Gamma);                                   /* 39 */
    int32_t (*GetGamma)(float *Gamma);                                  /* 40 */
    int32_t (*SetFog)(int32_t Enable, float R, float G, float B,
                      float Start, float End);                          /* 41 */

    DriverCapabilities   *Capabilities;                                 /* 42 */
    LightmapSetupCallback LightmapSetup;                                /* 43: written by the engine */
    struct FaceTexInfo   *FaceTexInfo;                                  /* 44: written by the engine */
} DriverTable;

/* The one export of every driver library. */
typedef int32_t (*DriverHookFunction)(DriverTable **Out);
#define DRIVER_HOOK_NAME "DriverHook"

#if defined(__GNUC__)
#define DRIVER_EXPORT __attribute__((visibility("default")))
#else
#define DRIVER_EXPORT
#endif

/* Stores the driver's table through Out, resets its error fields and
   returns nonzero.  Defined by each driver library, never by the engine. */
DRIVER_EXPORT int32_t DriverHook(DriverTable **Out);

#ifdef __cplusplus
#define DRIVERINTERFACE_ASSERT(Cond, Msg) static_assert(Cond, Msg)
#else
#define DRIVERINTERFACE_ASSERT(Cond, Msg) _Static_assert(Cond, Msg)
#endif

DRIVERINTERFACE_ASSERT(sizeof(TLVertex) == 9 * sizeof(float), "a TLVertex is nine floats");
DRIVERINTERFACE_ASSERT(sizeof(FaceTexInfo) == 12 * 4, "FaceTexInfo is twelve 32-bit words");
DRIVERINTERFACE_ASSERT(sizeof(PolyTexInfo) == 4 * sizeof(float), "PolyTexInfo is four floats");
DRIVERINTERFACE_ASSERT(sizeof(DriverPixelFormat) == 8, "DriverPixelFormat is two 32-bit words");
DRIVERINTERFACE_ASSERT(sizeof(DriverCapabilities) == 8, "DriverCapabilities is two 32-bit words");
DRIVERINTERFACE_ASSERT(sizeof(THandleInfo) == 7 * 4, "THandleInfo is seven 32-bit words");
DRIVERINTERFACE_ASSERT(sizeof(DriverRect) == 16, "a driver rectangle is four ints");

#ifdef __cplusplus
}
#endif

#endif
