/*
 * BitmapTestDriver.cpp - the in-process driver table of the bitmap tests.
 */
#include "BitmapTestDriver.h"

#include "Bitmap/PixelFormat.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string.h>

namespace {

// The one table that every TestDriver::Reset fills in again and returns. Table() hands out the
// same address, so a DriverTable pointer kept from an earlier Reset sees the newest contents.
DriverTable                    TheTable;
// Its address is stored in the table. Only SupportFlags is set, by TestDriver::Reset, and SetGamma
// checks it for CAP_GAMMA.
DriverCapabilities             Capabilities;
// The formats offered, copied in by TestDriver::Reset. ListPixelFormats reports them in this
// order, so a test's vector order is the order the bitmap code sees.
std::vector<DriverPixelFormat> Formats;
// Every handle that Create has made and Destroy or Reset has not yet freed. TestDriver::Get tests
// a pointer for membership here, so a destroyed or foreign THandle is turned away before it is
// dereferenced. LiveHandles is its size.
std::set<TestHandle *>         Handles;
// Only SetGamma changes this. TestDriver::Reset leaves it at whatever SetGamma last stored.
float                          Gamma = 1.0f;

int32_t ListPixelFormats(PixelFormatCallback Cb, void *Context)
{
    // F is a copy, so the callback gets a pointer to a temporary and cannot change Formats. A zero
    // return from the callback stops the listing. The result is 1 even when no formats are listed.
    for (DriverPixelFormat F : Formats)
        if (!Cb(&F, Context))
            break;
    return 1;
}

THandle Create(int32_t Width, int32_t Height, int32_t Levels, const DriverPixelFormat *Format)
{
    // The format is looked up before the sizes are checked. A width, height or level count of zero
    // or less, or a format that PixelFormat_GetOps does not know, gives nullptr and no handle.
    const PixelFormatOps *Ops = PixelFormat_GetOps(Format->Format);
    if (Width <= 0 || Height <= 0 || Levels <= 0 || !Ops)
        return nullptr;
    auto *H = new TestHandle;
    H->Width = Width;
    H->Height = Height;
    H->Levels = Levels;
    H->Format = *Format;
    // Each level gets LevelWidth × LevelHeight × BytesPerPixel bytes, with no row padding, all
    // filled with 0xCD. For example, 64×32 with 4 levels of 4 bytes gives 8192, 2048, 512 and 128
    // bytes. Levels is not capped here, because LevelWidth and LevelHeight clamp at 1.
    for (int32_t L = 0; L < Levels; L++)
        H->Buffers.emplace_back((size_t)TestDriver::LevelWidth(H, L) * TestDriver::LevelHeight(H, L) *
                                Ops->BytesPerPixel, 0xCD);
    // One lock flag per level, all clear. Lock and Unlock toggle them, and LockedLevels counts
    // them.
    H->Locked.assign((size_t)Levels, false);
    Handles.insert(H);
    // The THandle is the TestHandle's own address, and TestDriver::Get casts it back only after
    // the membership test.
    return reinterpret_cast<THandle>(H);
}

int32_t Destroy(THandle Handle)
{
    // A handle that is unknown or already destroyed returns 0, so destroying twice is harmless.
    // Handles stored in Palette or Alpha are not freed here; each needs its own Destroy.
    TestHandle *H = TestDriver::Get(Handle);
    if (!H)
        return 0;
    Handles.erase(H);
    delete H;
    return 1;
}

int32_t Lock(THandle Handle, int32_t Level, void **Buffer)
{
    TestHandle *H = TestDriver::Get(Handle);
    *Buffer = nullptr;
    // *Buffer is cleared first, so every failure leaves it null. A level that is already locked is
    // refused, so two locks on the same level never coexist.
    if (!H || Level < 0 || Level >= H->Levels || H->Locked[(size_t)Level])
        return 0;
    H->Locked[(size_t)Level] = true;
    *Buffer = H->Buffers[(size_t)Level].data();
    return 1;
}

int32_t Unlock(THandle Handle, int32_t Level)
{
    TestHandle *H = TestDriver::Get(Handle);
    // Unlocking a level that is not locked returns 0 and changes nothing.
    if (!H || Level < 0 || Level >= H->Levels || !H->Locked[(size_t)Level])
        return 0;
    H->Locked[(size_t)Level] = false;
    return 1;
}

int32_t SetPalette(THandle Handle, THandle Palette)
{
    TestHandle *H = TestDriver::Get(Handle);
    if (!H)
        return 0;
    // The palette handle is stored without checking that it is live. GetPalette returns it
    // unchanged.
    H->Palette = Palette;
    return 1;
}

THandle GetPalette(THandle Handle)
{
    TestHandle *H = TestDriver::Get(Handle);
    return H ? H->Palette : nullptr;
}

int32_t SetAlpha(THandle Handle, THandle Alpha)
{
    TestHandle *H = TestDriver::Get(Handle);
    if (!H)
        return 0;
    // Like SetPalette, the alpha handle is stored as given and only read back by GetAlpha.
    H->Alpha = Alpha;
    return 1;
}

THandle GetAlpha(THandle Handle)
{
    TestHandle *H = TestDriver::Get(Handle);
    return H ? H->Alpha : nullptr;
}

int32_t GetInfo(THandle Handle, int32_t Level, THandleInfo *Info)
{
    TestHandle *H = TestDriver::Get(Handle);
    if (!H || Level < 0 || Level >= H->Levels)
        return 0;
    Info->Width = TestDriver::LevelWidth(H, Level);
    Info->Height = TestDriver::LevelHeight(H, Level);
    // The stride equals the level width in pixels because Create allocates the levels without row
    // padding. HandlePixel in the tests indexes rows the same way.
    Info->Stride = Info->Width;
    Info->PixelFormat = H->Format;
    /* Handles that honour a key use key 1, as the OpenGL driver does. */
    Info->ColorKey = (H->Format.Flags & DPF_CAN_COLORKEY) ? 1u : 0u;
    // The key and its flag come only from the format's DPF_CAN_COLORKEY bit. Without that bit,
    // both are 0.
    Info->Flags = (H->Format.Flags & DPF_CAN_COLORKEY) ? THINFO_HAS_COLORKEY : 0u;
    return 1;
}

int32_t Reset()
{
    // Deletes every live handle, including palette and alpha handles. Formats, the capabilities,
    // Gamma and the table are kept. The table's DrvReset points here.
    for (TestHandle *H : Handles)
        delete H;
    Handles.clear();
    return 1;
}

int32_t SetGamma(float G)
{
    // Without CAP_GAMMA, which TestDriver::Reset sets only when WithGamma is true, the value is
    // refused and Gamma keeps its old value.
    if (!(Capabilities.SupportFlags & CAP_GAMMA))
        return 0;
    Gamma = G;
    return 1;
}

int32_t GetGamma(float *G)
{
    *G = Gamma;
    return 1;
}

} // namespace

namespace TestDriver {

DriverTable *Reset(const std::vector<DriverPixelFormat> &NewFormats, bool WithGamma)
{
    ::Reset();
    Formats = NewFormats;
    // Zeroing first leaves every table entry that is not assigned below null.
    memset(&TheTable, 0, sizeof(TheTable));
    Capabilities.SupportFlags = WithGamma ? CAP_GAMMA : 0;
    TheTable.Name = "Bitmap test driver";
    TheTable.VersionMajor = DRIVER_VERSION_MAJOR;
    TheTable.VersionMinor = DRIVER_VERSION_MINOR;
    TheTable.ListPixelFormats = ListPixelFormats;
    TheTable.DrvReset = ::Reset;
    TheTable.THandleCreate = Create;
    TheTable.THandleDestroy = Destroy;
    TheTable.THandleLock = Lock;
    TheTable.THandleUnlock = Unlock;
    TheTable.THandleSetPalette = SetPalette;
    TheTable.THandleGetPalette = GetPalette;
    TheTable.THandleSetAlpha = SetAlpha;
    TheTable.THandleGetAlpha = GetAlpha;
    TheTable.THandleGetInfo = GetInfo;
    TheTable.SetGamma = SetGamma;
    TheTable.GetGamma = GetGamma;
    TheTable.Capabilities = &Capabilities;
    return &TheTable;
}

DriverTable *Table() { return &TheTable; }

TestHandle *Get(THandle Handle)
{
    // The cast value is only compared against the set until membership is confirmed.
    auto *H = reinterpret_cast<TestHandle *>(Handle);
    return Handles.count(H) ? H : nullptr;
}

// Counts palette and alpha handles as well as bitmap handles.
int LiveHandles() { return (int)Handles.size(); }

int LockedLevels()
{
    // Adds the set lock flags of every level of every live handle. A locked palette handle counts
    // as one.
    int Count = 0;
    for (TestHandle *H : Handles)
        Count += (int)std::count(H->Locked.begin(), H->Locked.end(), true);
    return Count;
}

// Each level halves the size, rounding down, but never below 1. For example, width 64 at level 3
// gives 8, and width 3 at level 5 gives 0, which is raised to 1.
int32_t LevelWidth(const TestHandle *H, int32_t Level) { return std::max(1, H->Width >> Level); }
int32_t LevelHeight(const TestHandle *H, int32_t Level) { return std::max(1, H->Height >> Level); }

} // namespace TestDriver
