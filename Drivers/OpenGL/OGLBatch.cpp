/*
 * OGLBatch.cpp - the GL state cache, gathered opaque world faces and the
 * lightmap pages.
 *
 * On a software GL most of a frame is the rasteriser's, and the rest is
 * the GL's own work per call: so opaque faces are drawn without blending
 * (no framebuffer read per pixel), one glDrawArrays per texture and page,
 * and a lightmap that changes is copied into its page in place.
 */
#include "Drivers/OpenGL/OGLBatch.h"
#include "Drivers/OpenGL/OGLDriver.h"
#include "Drivers/OpenGL/OGLRender.h"
#include "Drivers/OpenGL/OGLTHandle.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <string.h>

/* ---- state cache ------------------------------------------------------ */

#define STATE_UNKNOWN   -1

static int BlendOn     = STATE_UNKNOWN;
static int DepthTestOn = STATE_UNKNOWN;
static int ActiveUnit  = STATE_UNKNOWN;
static int TexturingOn[2] = { STATE_UNKNOWN, STATE_UNKNOWN };

void OGL_StateForget(void)
{
    BlendOn = DepthTestOn = ActiveUnit = STATE_UNKNOWN;
    TexturingOn[0] = TexturingOn[1] = STATE_UNKNOWN;
}

static void SetCap(int &Cached, GLenum Cap, int On)
{
    On = On ? 1 : 0;
    if (Cached == On)
        return;
    if (On)
        glEnable(Cap);
    else
        glDisable(Cap);
    Cached = On;
}

void OGL_SetBlend(int On)
{
    SetCap(BlendOn, GL_BLEND, On);
}

void OGL_SetDepthTest(int On)
{
    SetCap(DepthTestOn, GL_DEPTH_TEST, On);
}

void OGL_SetActiveUnit(int Unit)
{
    if (!OGL.ActiveTexture || ActiveUnit == Unit)
        return;
    OGL.ActiveTexture(Unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
    ActiveUnit = Unit;
}

void OGL_SetTexturing(int Unit, int On)
{
    On = On ? 1 : 0;
    if (TexturingOn[Unit] == On)
        return;
    if (Unit)
        OGL_SetActiveUnit(1);
    SetCap(TexturingOn[Unit], GL_TEXTURE_2D, On);
    if (Unit)
        OGL_SetActiveUnit(0);
}

/* ---- lightmap pages --------------------------------------------------- */

/* A row of places of about one height, filled left to right. */
struct Shelf {
    int32_t Y, Height, X;
};

struct Page {
    GLuint             Name;
    std::vector<Shelf> Shelves;
    int32_t            NextY;       /* where the next shelf starts */
    int32_t            Used;        /* lightmaps placed */
};

static std::vector<Page>    Pages;
static std::vector<uint8_t> PageImage;

static GLuint NewPageTexture(void)
{
    GLuint Name = 0;
    glGenTextures(1, &Name);
    OGL_SetActiveUnit(0);
    glBindTexture(GL_TEXTURE_2D, Name);
    OGL.BoundTexture[0] = Name;
    /* One level: neighbours would bleed into each other's smaller ones. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    std::vector<uint8_t> Black(static_cast<size_t>(OGL_PAGE_SIZE) * OGL_PAGE_SIZE * 3, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, OGL_PAGE_SIZE, OGL_PAGE_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, Black.data());
    return Name;
}

/* A place of W x H texels on page P, or 0.  A shelf takes places up to a
   quarter lower than itself, so that it wastes little height. */
static int ShelfPlace(Page &P, int32_t W, int32_t H, int32_t *X, int32_t *Y)
{
    for (Shelf &S : P.Shelves) {
        if (S.Height >= H && S.Height <= H + H / 4 + 1 && S.X + W <= OGL_PAGE_SIZE) {
            *X = S.X;
            *Y = S.Y;
            S.X += W;
            return 1;
        }
    }
    if (P.NextY + H > OGL_PAGE_SIZE)
        return 0;
    P.Shelves.push_back(Shelf{ P.NextY, H, W });
    *X = 0;
    *Y = P.NextY;
    P.NextY += H;
    return 1;
}

/* Each lightmap keeps a copy of its last column and row beside it, so that
   filtering at its far edges sees its own light, not a neighbour's. */
static int Allocate(THandleData *Light)
{
    int32_t W = Light->Width + 1, H = Light->Height + 1;
    if (W > OGL_PAGE_SIZE || H > OGL_PAGE_SIZE)
        return 0;
    for (size_t I = 0; I <= Pages.size(); I++) {
        if (I == Pages.size())
            Pages.push_back(Page{ NewPageTexture(), {}, 0, 0 });
        if (ShelfPlace(Pages[I], W, H, &Light->PageX, &Light->PageY)) {
            Light->Page = static_cast<int32_t>(I) + 1;
            Pages[I].Used++;
            return 1;
        }
    }
    return 0;
}

static void CopyToPage(THandleData *Light)
{
    int32_t W = Light->Width, H = Light->Height;
    const uint8_t *From = static_cast<const uint8_t *>(Light->Buffers[0]);
    PageImage.resize(static_cast<size_t>(W + 1) * (H + 1) * 3);
    uint8_t *To = PageImage.data();
    for (int32_t Y = 0; Y <= H; Y++) {
        const uint8_t *Row = From + static_cast<size_t>(Y < H ? Y : H - 1) * W * 3;
        memcpy(To, Row, static_cast<size_t>(W) * 3);
        memcpy(To + static_cast<size_t>(W) * 3, Row + static_cast<size_t>(W - 1) * 3, 3);
        To += static_cast<size_t>(W + 1) * 3;
    }
    OGL_SetActiveUnit(0);
    GLuint Name = Pages[static_cast<size_t>(Light->Page - 1)].Name;
    if (OGL.BoundTexture[0] != Name) {
        glBindTexture(GL_TEXTURE_2D, Name);
        OGL.BoundTexture[0] = Name;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, Light->PageX, Light->PageY, W + 1, H + 1, GL_RGB, GL_UNSIGNED_BYTE,
                    PageImage.data());
}

int OGL_PagePlace(THandleData *Light)
{
    /* a place in pages another context had is no place */
    if (static_cast<size_t>(Light->Page) > Pages.size())
        Light->Page = 0;
    if (!Light->Page && !Allocate(Light))
        return 0;
    if (Light->State & THSTATE_DIRTY) {
        if (Light->Buffers[0])
            CopyToPage(Light);
        Light->State &= ~THSTATE_DIRTY;
    }
    return 1;
}

float OGL_PageCoord(int32_t PageOrigin, float Texels)
{
    return (static_cast<float>(PageOrigin) + Texels) * (1.0f / OGL_PAGE_SIZE);
}

void OGL_PageRelease(THandleData *Light)
{
    size_t Index = static_cast<size_t>(Light->Page - 1);
    Light->Page = 0;
    if (Index >= Pages.size() || --Pages[Index].Used > 0)
        return;
    Pages[Index].Shelves.clear();
    Pages[Index].NextY = 0;
}

void OGL_PagesReset(int Context)
{
    if (Context) {
        for (Page &P : Pages) {
            glDeleteTextures(1, &P.Name);
            OGL_ForgetTexture(P.Name);
        }
    }
    Pages.clear();
}

/* ---- gathered faces --------------------------------------------------- */

struct Group {
    THandleData             *Texture;
    int32_t                  Page;          /* 1 + page index, 0 without lightmap */
    std::vector<BatchVertex> Vertices;
};

static std::vector<Group>                   Groups;
static std::unordered_map<uint64_t, size_t> GroupIndex;
static std::vector<size_t>                  Pending;    /* groups with vertices */
static size_t                               Gathered;   /* vertices in them */

/* A scene that never ends (a program drawing without SceneEnd) must not
   gather without bound; drawing early changes nothing visible. */
#define BATCH_MAX_VERTICES  (3 * 65536)

int OGL_BatchAvailable(void)
{
    return OGL.Multitexture && OGL.ClientActiveTexture;
}

static Group &GroupFor(THandleData *Texture, int32_t Page)
{
    uint64_t Key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Texture)) ^
                   (static_cast<uint64_t>(Page) << 48);
    auto Found = GroupIndex.find(Key);
    if (Found == GroupIndex.end()) {
        Groups.push_back(Group{ Texture, Page, {} });
        Found = GroupIndex.emplace(Key, Groups.size() - 1).first;
    }
    return Groups[Found->second];
}

void OGL_BatchFan(const BatchVertex *Fan, int32_t Count, THandleData *Texture, THandleData *Light)
{
    Group &G = GroupFor(Texture, Light ? Light->Page : 0);
    if (G.Vertices.empty())
        Pending.push_back(static_cast<size_t>(&G - Groups.data()));
    for (int32_t I = 1; I + 1 < Count; I++) {
        G.Vertices.push_back(Fan[0]);
        G.Vertices.push_back(Fan[I]);
        G.Vertices.push_back(Fan[I + 1]);
    }
    Gathered += 3 * static_cast<size_t>(Count - 2 > 0 ? Count - 2 : 0);
    if (Gathered >= BATCH_MAX_VERTICES)
        OGL_Flush();
}

static void SetArrays(const BatchVertex *V)
{
    const GLsizei Stride = sizeof(BatchVertex);
    glVertexPointer(3, GL_FLOAT, Stride, &V->X);
    glColorPointer(4, GL_UNSIGNED_BYTE, Stride, V->Color);
    OGL.ClientActiveTexture(GL_TEXTURE1_ARB);
    glTexCoordPointer(4, GL_FLOAT, Stride, V->Light);
    OGL.ClientActiveTexture(GL_TEXTURE0_ARB);
    glTexCoordPointer(4, GL_FLOAT, Stride, V->Tex);
}

static void EnableArrays(int On)
{
    void (*Switch)(GLenum) = On ? glEnableClientState : glDisableClientState;
    Switch(GL_VERTEX_ARRAY);
    Switch(GL_COLOR_ARRAY);
    OGL.ClientActiveTexture(GL_TEXTURE1_ARB);
    Switch(GL_TEXTURE_COORD_ARRAY);
    OGL.ClientActiveTexture(GL_TEXTURE0_ARB);
    Switch(GL_TEXTURE_COORD_ARRAY);
}

static void BindFace(THandleData *Texture, int32_t Page)
{
    OGL_SetActiveUnit(0);
    OGL_BindHandle(Texture, 0);
    if (Page) {
        OGL_SetTexturing(1, 1);
        OGL_SetActiveUnit(1);
        GLuint Name = Pages[static_cast<size_t>(Page - 1)].Name;
        if (OGL.BoundTexture[1] != Name) {
            glBindTexture(GL_TEXTURE_2D, Name);
            OGL.BoundTexture[1] = Name;
        }
        OGL_SetActiveUnit(0);
    } else {
        OGL_SetTexturing(1, 0);
    }
}

static void DrawGroup(Group &G)
{
    BindFace(G.Texture, G.Page);
    SetArrays(G.Vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(G.Vertices.size()));
    G.Vertices.clear();
}

void OGL_Flush(void)
{
    if (Pending.empty())
        return;
    if (!OGL.RenderingOn || !OGL.Context) {
        OGL_BatchDrop();
        return;
    }
    /* Each group is bound once whatever the order; in the order the faces
       came (the world's, front to back) hidden pixels fail the depth test
       before they are textured. */
    OGL_SetBlend(0);
    OGL_SetDepthTest(1);
    OGL_SetTexturing(0, 1);
    EnableArrays(1);
    for (size_t Index : Pending)
        DrawGroup(Groups[Index]);
    EnableArrays(0);
    OGL_SetTexturing(1, 0);
    OGL_SetActiveUnit(0);
    Pending.clear();
    Gathered = 0;
}

void OGL_DrawFan(const BatchVertex *Fan, int32_t Count, THandleData *Texture, THandleData *Light)
{
    OGL_SetBlend(1);
    OGL_SetDepthTest(1);
    OGL_SetTexturing(0, 1);
    EnableArrays(1);
    BindFace(Texture, Light ? Light->Page : 0);
    SetArrays(Fan);
    glDrawArrays(GL_TRIANGLE_FAN, 0, Count);
    EnableArrays(0);
    OGL_SetTexturing(1, 0);
    OGL_SetActiveUnit(0);
}

void OGL_BatchDrop(void)
{
    for (size_t Index : Pending)
        Groups[Index].Vertices.clear();
    Pending.clear();
    Gathered = 0;
    /* The records may be reused by other handles; start the groups anew. */
    Groups.clear();
    GroupIndex.clear();
}
