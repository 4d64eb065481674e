/*
 * OGLRender.cpp - frames, polygons, screen bitmaps, screenshot, gamma and fog.
 *
 * World faces are lit with their lightmap in one pass on two texture units
 * when the context has GL_ARB_multitexture, else in two passes with
 * framebuffer blending.  With two units, opaque world faces are gathered
 * (OGLBatch.cpp) and everything else flushes them before it draws.
 */
#include "Drivers/OpenGL/OGLRender.h"
#include "Drivers/OpenGL/OGLBatch.h"
#include "Drivers/OpenGL/OGLDriver.h"
#include "Drivers/OpenGL/OGLTHandle.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#define TGA_HEADER_SIZE 18

void OGL_BindHandle(THandleData *H, int Unit)
{
    if (H->TextureName != OGL.BoundTexture[Unit]) {
        glBindTexture(GL_TEXTURE_2D, H->TextureName);
        OGL.BoundTexture[Unit] = H->TextureName;
    }
    if (H->State & THSTATE_DIRTY)
        THandle_Upload(H);
}

void OGL_ForgetTexture(GLuint Name)
{
    for (GLuint &Bound : OGL.BoundTexture)
        if (Bound == Name)
            Bound = OGL_NO_TEXTURE;
}

int32_t OGL_SceneBegin(int32_t ClearScreen, int32_t ClearDepth, const int32_t *)
{
    OGL_Flush();
    OGL_Table.PolyCount = 0;
    /* A game may destroy its window before it shuts the driver down. */
    if (OGL.Context && !Platform_GLCheckWindow(OGL.Context))
        return 1;
    if (ClearScreen)
        glClear(GL_COLOR_BUFFER_BIT);
    if (ClearDepth)
        glClear(GL_DEPTH_BUFFER_BIT);
    return 1;
}

int32_t OGL_SceneEnd(void)
{
    OGL_Flush();
    if (OGL.RenderingOn)
        Platform_GLSwapBuffers(OGL.Context);
    return 1;
}

int32_t OGL_WorldBegin(void)
{
    OGL_Table.WorldCounterA = 0;
    OGL_Table.WorldCounterB = 0;
    return 1;
}

int32_t OGL_WorldEnd(void) { return 1; }
int32_t OGL_MeshesBegin(void) { return 1; }
int32_t OGL_MeshesEnd(void) { return 1; }
int32_t OGL_ModelsBegin(void) { return 1; }
int32_t OGL_ModelsEnd(void) { return 1; }

/* A colour of 0-255 as a byte, clamped before the conversion: a float
   beyond the integers' range, or NaN, has no defined one.  Lighting
   arithmetic overshoots, and a NaN counts as no light. */
static GLubyte ColorByte(float Value)
{
    if (!(Value > 0.0f))
        return 0;
    if (Value >= 255.0f)
        return 255;
    return static_cast<GLubyte>(Value);
}

static GLubyte PolygonAlpha(const TLVertex *Pts, uint32_t Flags)
{
    return (Flags & RF_ALPHA) ? ColorByte(Pts[0].A) : 255;
}

static void Color(const TLVertex &P, GLubyte Alpha)
{
    glColor4ub(ColorByte(P.R), ColorByte(P.G), ColorByte(P.B), Alpha);
}

/* W is 1/Z.  The depth W - 1 lies within the screen projection's range,
   0 to -1, for every Z of at least 1, and is nearer for nearer vertices. */
static void ScreenVertex(const TLVertex &P, float W)
{
    glVertex3f(P.X, P.Y, W - 1.0f);
}

struct TexCoord {
    float S, T;
};

/* Projective: all of S, T and Q scaled by W = 1/Z, so that the texture
   follows the perspective across the polygon. */
static void SendTexCoord(TexCoord C, float W)
{
    glTexCoord4f(C.S * W, C.T * W, 0, W);
}

static void SendUnitTexCoord(GLenum Unit, TexCoord C, float W)
{
    OGL.MultiTexCoord4f(Unit, C.S * W, C.T * W, 0, W);
}

static int Drawable(const TLVertex *Pts, int32_t Count)
{
    return OGL.RenderingOn && Pts && Count > 0;
}

int32_t OGL_DrawGouraudPoly(TLVertex *Pts, int32_t Count, uint32_t Flags)
{
    if (!Drawable(Pts, Count))
        return 1;
    OGL_Flush();
    GLubyte Alpha = PolygonAlpha(Pts, Flags);
    OGL_SetBlend(Alpha < 255);
    /* as for textured polygons: untextured overlays draw over everything */
    OGL_SetDepthTest(!(Flags & RF_NO_DEPTH_TEST));
    OGL_SetTexturing(0, 0);
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t I = 0; I < Count; I++) {
        Color(Pts[I], Alpha);
        ScreenVertex(Pts[I], 1.0f / Pts[I].Z);
    }
    glEnd();
    OGL_Table.PolyCount++;
    return 1;
}

int32_t OGL_DrawTexturedPoly(TLVertex *Pts, int32_t Count, THandle Texture, uint32_t Flags)
{
    THandleData *H = THandle_Get(Texture);
    if (!Drawable(Pts, Count) || !H)
        return 1;
    OGL_Flush();
    GLubyte Alpha = PolygonAlpha(Pts, Flags);
    OGL_SetActiveUnit(0);
    OGL_SetTexturing(0, 1);
    OGL_BindHandle(H, 0);
    OGL_SetBlend(Alpha < 255 || H->HasAlpha);
    OGL_SetDepthTest(!(Flags & RF_NO_DEPTH_TEST));
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t I = 0; I < Count; I++) {
        float W = 1.0f / Pts[I].Z;
        Color(Pts[I], Alpha);
        SendTexCoord(TexCoord{ Pts[I].U, Pts[I].V }, W);
        ScreenVertex(Pts[I], W);
    }
    glEnd();
    return 1;
}

/* How a world face's texel-space U and V become coordinates on its base
   texture and on its lightmap; worked out once a polygon. */
struct FaceMapping {
    float ScaleU, ScaleV, ShiftU, ShiftV;   /* texel space to the texture's */
    float InvScaleU, InvScaleV;
    float LightMinU, LightMinV;             /* where the lightmap starts */
    float LightInvScaleU, LightInvScaleV;
};

static FaceMapping MapFace(const PolyTexInfo *Tex, const THandleData *Texture,
                           const LightmapInfo *Lightmap, const THandleData *Light)
{
    FaceMapping M = {};
    M.ScaleU    = 1.0f / Tex->DrawScaleU;
    M.ScaleV    = 1.0f / Tex->DrawScaleV;
    M.ShiftU    = Tex->ShiftU;
    M.ShiftV    = Tex->ShiftV;
    M.InvScaleU = Texture->InvScaleU;
    M.InvScaleV = Texture->InvScaleV;
    if (Light) {
        /* half a lightmap texel of 16 units: sample texel centres */
        M.LightMinU      = static_cast<float>(Lightmap->MinU - 8);
        M.LightMinV      = static_cast<float>(Lightmap->MinV - 8);
        M.LightInvScaleU = Light->InvScaleU;
        M.LightInvScaleV = Light->InvScaleV;
    }
    return M;
}

static TexCoord BaseCoord(const TLVertex &P, const FaceMapping &M)
{
    return TexCoord{ (P.U * M.ScaleU + M.ShiftU) * M.InvScaleU, (P.V * M.ScaleV + M.ShiftV) * M.InvScaleV };
}

static TexCoord LightCoord(const TLVertex &P, const FaceMapping &M)
{
    return TexCoord{ (P.U - M.LightMinU) * M.LightInvScaleU, (P.V - M.LightMinV) * M.LightInvScaleV };
}

/* Lets the engine fill in the face's light; refreshes the lightmap when it
   changed, and once more in the frame after, to put the static light back. */
static void PrepareLightmap(LightmapInfo *Lightmap, THandleData *Light)
{
    int32_t Changed = 0;
    if (OGL_Table.LightmapSetup)
        OGL_Table.LightmapSetup(Lightmap, &Changed);
    if (!Changed && !(Light->State & THSTATE_REFRESH_LIGHT))
        return;
    THandle_RefreshLightmap(Lightmap);
    if (Changed)
        Light->State |= THSTATE_REFRESH_LIGHT;
    else
        Light->State &= ~THSTATE_REFRESH_LIGHT;
}

static void DrawWorldOnePass(const TLVertex *Pts, int32_t Count, const FaceMapping &M,
                             THandleData *Light, GLubyte Alpha)
{
    if (Light) {
        OGL_SetTexturing(1, 1);
        OGL_SetActiveUnit(1);
        OGL_BindHandle(Light, 1);
        OGL_SetActiveUnit(0);
    }
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t I = 0; I < Count; I++) {
        float W = 1.0f / Pts[I].Z;
        Color(Pts[I], Alpha);
        SendUnitTexCoord(GL_TEXTURE0_ARB, BaseCoord(Pts[I], M), W);
        if (Light)
            SendUnitTexCoord(GL_TEXTURE1_ARB, LightCoord(Pts[I], M), W);
        ScreenVertex(Pts[I], W);
    }
    glEnd();
    OGL_SetTexturing(1, 0);
}

/* Depth writes are off in the first pass so that the second, at the same
   depths, passes the GL_LESS test and writes the depth (unless the face
   asks for none). */
static void DrawWorldTwoPass(const TLVertex *Pts, int32_t Count, const FaceMapping &M,
                             THandleData *Light, GLubyte Alpha, bool WriteDepth)
{
    if (Light)
        glDepthMask(GL_FALSE);
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t I = 0; I < Count; I++) {
        float W = 1.0f / Pts[I].Z;
        Color(Pts[I], Alpha);
        SendTexCoord(BaseCoord(Pts[I], M), W);
        ScreenVertex(Pts[I], W);
    }
    glEnd();
    if (!Light)
        return;

    if (WriteDepth)
        glDepthMask(GL_TRUE);
    OGL_SetBlend(1);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    OGL_BindHandle(Light, 0);
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t I = 0; I < Count; I++) {
        float W = 1.0f / Pts[I].Z;
        SendTexCoord(LightCoord(Pts[I], M), W);
        ScreenVertex(Pts[I], W);
    }
    glEnd();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

/* A face's fan with its coordinates on its texture and on its lightmap's
   page, ready to gather or to draw at once. */
static const BatchVertex *MapFan(const TLVertex *Pts, int32_t Count, const FaceMapping &M,
                                 const THandleData *Light, GLubyte Alpha)
{
    static std::vector<BatchVertex> Fan;
    Fan.resize(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; I++) {
        const TLVertex &P = Pts[I];
        BatchVertex    &V = Fan[static_cast<size_t>(I)];
        float W  = 1.0f / P.Z;
        V.X      = P.X;
        V.Y      = P.Y;
        V.Z      = W - 1.0f;
        V.Color[0] = ColorByte(P.R);
        V.Color[1] = ColorByte(P.G);
        V.Color[2] = ColorByte(P.B);
        V.Color[3] = Alpha;
        TexCoord B = BaseCoord(P, M);
        V.Tex[0] = B.S * W;
        V.Tex[1] = B.T * W;
        V.Tex[2] = 0;
        V.Tex[3] = W;
        if (Light) {
            float S = OGL_PageCoord(Light->PageX, (P.U - M.LightMinU) * (1.0f / 16.0f));
            float T = OGL_PageCoord(Light->PageY, (P.V - M.LightMinV) * (1.0f / 16.0f));
            V.Light[0] = S * W;
            V.Light[1] = T * W;
        } else {
            V.Light[0] = V.Light[1] = 0;
        }
        V.Light[2] = 0;
        V.Light[3] = W;
    }
    return Fan.data();
}

int32_t OGL_DrawWorldPoly(TLVertex *Pts, int32_t Count, THandle Texture, PolyTexInfo *TexInfo,
                          LightmapInfo *Lightmap, uint32_t Flags)
{
    THandleData *H = THandle_Get(Texture);
    if (!Drawable(Pts, Count) || !H || !TexInfo)
        return 1;
    GLubyte Alpha = PolygonAlpha(Pts, Flags);

    /* Uploaded now, while the engine's pixels are the ones of this call;
       whether its texels are all opaque is known from then on. */
    if (H->State & THSTATE_DIRTY) {
        OGL_SetActiveUnit(0);
        OGL_BindHandle(H, 0);
    }
    THandleData *Light = Lightmap ? THandle_Get(Lightmap->THandle) : nullptr;
    if (Light)
        PrepareLightmap(Lightmap, Light);
    int Opaque = Alpha == 255 && !H->HasAlpha;
    OGL_Table.PolyCount++;

    FaceMapping M = MapFace(TexInfo, H, Lightmap, Light);
    /* RF_HINT_8: a face that must not hide others (the engine's deferred
       see-through faces) leaves the depth buffer as it is */
    bool WriteDepth = !(Flags & RF_HINT_8);
    if (OGL_BatchAvailable() && (!Light || OGL_PagePlace(Light))) {
        const BatchVertex *Fan = MapFan(Pts, Count, M, Light, Alpha);
        if (Opaque && WriteDepth) {
            OGL_BatchFan(Fan, Count, H, Light);
        } else {
            OGL_Flush();
            if (!WriteDepth)
                glDepthMask(GL_FALSE);
            OGL_DrawFan(Fan, Count, H, Light);
            if (!WriteDepth)
                glDepthMask(GL_TRUE);
        }
        return 1;
    }

    OGL_Flush();
    OGL_SetActiveUnit(0);
    OGL_SetTexturing(0, 1);
    OGL_SetDepthTest(1);
    OGL_SetBlend(!Opaque);
    OGL_BindHandle(H, 0);
    if (!WriteDepth)
        glDepthMask(GL_FALSE);
    if (OGL.Multitexture)
        DrawWorldOnePass(Pts, Count, M, Light, Alpha);
    else
        DrawWorldTwoPass(Pts, Count, M, Light, Alpha, WriteDepth);
    if (!WriteDepth)
        glDepthMask(GL_TRUE);
    return 1;
}

static void DrawQuad(int32_t X, int32_t Y, int32_t W, int32_t H, float S, float T)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(X, Y);
    glTexCoord2f(S, 0);
    glVertex2i(X + W, Y);
    glTexCoord2f(S, T);
    glVertex2i(X + W, Y + H);
    glTexCoord2f(0, T);
    glVertex2i(X, Y + H);
    glEnd();
}

/* An oversize bitmap from its RGBA copy: through the staging texture when
   the piece is a power-of-two texture, else pixel by pixel. */
static void DrawFromCopy(THandleData *H, const DriverRect &R, int32_t X, int32_t Y, int32_t W, int32_t Hgt)
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, H->Width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, R.Left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, R.Top);
    if (W <= OGL.MaxTextureSize && Hgt <= OGL.MaxTextureSize && NextPow2(W) == W && NextPow2(Hgt) == Hgt) {
        if (OGL.StagingTexture == OGL_NO_TEXTURE)
            glGenTextures(1, &OGL.StagingTexture);
        glBindTexture(GL_TEXTURE_2D, OGL.StagingTexture);
        OGL.BoundTexture[0] = OGL.StagingTexture;
        THandle_SetScreenSampling();
        glTexImage2D(GL_TEXTURE_2D, 0, 4, W, Hgt, 0, GL_RGBA, GL_UNSIGNED_BYTE, H->Copy);
        DrawQuad(X, Y, W, Hgt, 1, 1);
    } else {
        glPixelZoom(1, -1);     /* the bitmap's rows run down the screen */
        glRasterPos2i(X, Y);
        glDrawPixels(W, Hgt, GL_RGBA, GL_UNSIGNED_BYTE, H->Copy);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

/* Copies the source rectangle so that its top-left pixel lands at (X, Y).
   The part left of or above the screen is cut off, and the rectangle never
   reaches outside the bitmap. */
int32_t OGL_DrawScreenBitmap(THandle Bitmap, const DriverRect *Source, int32_t X, int32_t Y)
{
    THandleData *H = THandle_Get(Bitmap);
    if (!OGL.RenderingOn || !H)
        return 1;
    DriverRect R = Source ? *Source : DriverRect{ 0, 0, H->Width, H->Height };
    if (R.Left < 0) { X -= R.Left; R.Left = 0; }
    if (R.Top < 0) { Y -= R.Top; R.Top = 0; }
    if (R.Right > H->Width) R.Right = H->Width;
    if (R.Bottom > H->Height) R.Bottom = H->Height;
    int32_t W = R.Right - R.Left, Hgt = R.Bottom - R.Top;
    if (W <= 0 || Hgt <= 0 || X + W <= 0 || Y + Hgt <= 0 || X >= OGL.Width || Y >= OGL.Height)
        return 1;
    if (X < 0) { R.Left -= X; W += X; X = 0; }
    if (Y < 0) { R.Top -= Y; Hgt += Y; Y = 0; }

    OGL_Flush();
    OGL_SetActiveUnit(0);
    OGL_SetTexturing(0, 1);
    OGL_BindHandle(H, 0);
    OGL_SetBlend(1);        /* the colour key is alpha 0 */
    OGL_SetDepthTest(0);
    glColor4f(1, 1, 1, 1);
    glShadeModel(GL_FLAT);
    if (!H->Copy && H->PaddedWidth > 0 && H->PaddedHeight > 0) {
        float PW = static_cast<float>(H->PaddedWidth), PH = static_cast<float>(H->PaddedHeight);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(static_cast<float>(R.Left) / PW, static_cast<float>(R.Top) / PH, 0);
        DrawQuad(X, Y, W, Hgt, static_cast<float>(W) / PW, static_cast<float>(Hgt) / PH);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    } else if (H->Copy) {
        DrawFromCopy(H, R, X, Y, W, Hgt);
    }
    glShadeModel(GL_SMOOTH);
    return 1;
}

/* shot.bmp becomes shot.tga; names without a three-letter extension stay. */
static char *ScreenshotName(const char *FileName)
{
    size_t Length = strlen(FileName);
    char  *Name   = static_cast<char *>(malloc(Length + 1));
    if (!Name)
        return nullptr;
    memcpy(Name, FileName, Length + 1);
    if (Length >= 4 && Name[Length - 4] == '.')
        memcpy(Name + Length - 3, "tga", 3);
    return Name;
}

/* An uncompressed 24-bit TGA, bottom row first, no footer. */
int32_t OGL_SaveScreenshot(const char *FileName)
{
    if (!FileName || !OGL.Context || OGL.Width <= 0 || OGL.Height <= 0)
        return 0;
    OGL_Flush();
    size_t   Size   = static_cast<size_t>(OGL.Width) * OGL.Height * 3;
    uint8_t *Pixels = static_cast<uint8_t *>(malloc(Size));
    char    *Name   = ScreenshotName(FileName);
    if (!Pixels || !Name) {
        free(Pixels);
        free(Name);
        return 0;
    }
    glFinish();
    /* The gamma maps already acted on what was drawn; reading through them
       again would write a brighter picture than the screen shows. */
    GLboolean Mapped = GL_FALSE;
    glGetBooleanv(GL_MAP_COLOR, &Mapped);
    glPixelTransferi(GL_MAP_COLOR, 0);
    glReadPixels(0, 0, OGL.Width, OGL.Height, GL_BGR_EXT, GL_UNSIGNED_BYTE, Pixels);
    glPixelTransferi(GL_MAP_COLOR, Mapped);

    FILE *File = fopen(Name, "wb");
    free(Name);
    if (!File) {
        free(Pixels);
        return 0;
    }
    uint8_t Header[TGA_HEADER_SIZE] = {};
    Header[2]  = 2;
    Header[12] = static_cast<uint8_t>(OGL.Width & 0xFF);
    Header[13] = static_cast<uint8_t>(OGL.Width >> 8);
    Header[14] = static_cast<uint8_t>(OGL.Height & 0xFF);
    Header[15] = static_cast<uint8_t>(OGL.Height >> 8);
    Header[16] = 24;
    int Written = fwrite(Header, 1, sizeof(Header), File) == sizeof(Header) &&
                  fwrite(Pixels, 1, Size, File) == Size;
    Written = fclose(File) == 0 && Written;
    free(Pixels);
    return Written;
}

int32_t OGL_SetGamma(float Gamma)
{
    if (!(Gamma > 0.0f) || !isfinite(Gamma))
        return 0;
    OGL_Flush();
    OGL.Gamma = Gamma;
    GLfloat Map[256], Identity[256];
    for (int I = 0; I < 256; I++) {
        Map[I]      = powf(static_cast<float>(I) / 255.0f, 1.0f / Gamma);
        Identity[I] = static_cast<float>(I) / 255.0f;
    }
    glPixelTransferi(GL_MAP_COLOR, 1);
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 256, Map);
    glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 256, Map);
    glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 256, Map);
    /* GL_MAP_COLOR maps alpha too, and the default alpha map is the single
       entry 0: without this every texture loaded afterwards is transparent. */
    glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 256, Identity);
    return 1;
}

int32_t OGL_GetGamma(float *Gamma)
{
    if (!Gamma)
        return 0;
    *Gamma = OGL.Gamma;
    return 1;
}

int32_t OGL_SetFog(int32_t Enable, float R, float G, float B, float Start, float End)
{
    OGL_Flush();
    if (Enable != 1) {
        glDisable(GL_FOG);
        return 1;
    }
    GLfloat Color[4] = { R / 255.0f, G / 255.0f, B / 255.0f, 1.0f };
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, Color);
    glFogf(GL_FOG_DENSITY, 1.0f);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glFogf(GL_FOG_START, Start);
    glFogf(GL_FOG_END, End);
    return 1;
}
