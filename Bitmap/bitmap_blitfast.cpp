/*
 * bitmap_blitfast.cpp - Bitmap_BlitData's fast loops for conversions
 * between colour formats and for palette indexes into colours.
 *
 * A row travels through the working colour 0xAARRGGBB (32 bit ARGB) in
 * pieces that stay in the first-level cache: the source's unpacker fills
 * a piece, the destination's packer empties it.  A 32 bit ARGB side needs
 * no piece: its pixels already are working colours.  Both are plain loops
 * of shifts and masks built from the same layout rules as the format
 * operations, so the results are those of the pixel-by-pixel conversion;
 * on SSE2 machines the lanes below do eight pixels a step and the plain
 * loops the rest of a row (elsewhere the compiler vectorises what it can).
 * The key rules (source key, moving off the destination key, the alpha
 * cut of keyed destinations, the X byte a colour write keeps) are masks
 * over a step, not branches per pixel.
 */
#include "Bitmap/BlitFast.h"
#include "Bitmap/PixelLayout.h"

#include <stdint.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <type_traits>

#define BLITFAST_PIECE          1024    /* pixels converted at a time through the working colour */
#define BLITFAST_ALPHA_CUT      80      /* keyed destinations take alpha below this as transparent */

namespace {

int FastPaths = 1;

constexpr bool HostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

/* A pixel value in the storage order of its size (3-byte values most significant byte first). */
template <uint32_t Bytes>
inline uint32_t LoadPixel(const uint8_t *P)
{
    if constexpr (Bytes == 3) {
        return (uint32_t)P[0] << 16 | (uint32_t)P[1] << 8 | (uint32_t)P[2];
    } else if constexpr (HostIsLittleEndian) {
        std::conditional_t<Bytes == 2, uint16_t, uint32_t> Value;
        memcpy(&Value, P, Bytes);
        return Value;
    } else if constexpr (Bytes == 2) {
        return (uint32_t)P[0] | (uint32_t)P[1] << 8;
    } else {
        return (uint32_t)P[0] | (uint32_t)P[1] << 8 | (uint32_t)P[2] << 16 | (uint32_t)P[3] << 24;
    }
}

template <uint32_t Bytes>
inline void StorePixel(uint8_t *P, uint32_t Value)
{
    if constexpr (Bytes == 3) {
        P[0] = (uint8_t)(Value >> 16);
        P[1] = (uint8_t)(Value >> 8);
        P[2] = (uint8_t)Value;
    } else if constexpr (HostIsLittleEndian) {
        std::conditional_t<Bytes == 2, uint16_t, uint32_t> Narrow = (std::conditional_t<Bytes == 2, uint16_t, uint32_t>)Value;
        memcpy(P, &Narrow, Bytes);
    } else {
        for (uint32_t I = 0; I < Bytes; I++)
            P[I] = (uint8_t)(Value >> (8 * I));
    }
}

/* ---- one colour format to and from the working colour ---- */

/*
 * The key rules, applied on unpacking (when the destination is 32 bit
 * ARGB, or to mark a source's key pixels with working colour 0) or on
 * packing.  Disabled rules use values that never match.
 */
struct KeyRule {
    uint32_t SrcKeyOn = 0;      /* 1: pixels equal to SrcKey become KeyOut */
    uint32_t SrcKey = 0;        /* a raw pixel on unpacking, a working colour on packing */
    uint32_t SrcKeyWorking = 0; /* on unpacking 3-byte pixels: the key's working colour (0: none) */
    uint32_t KeyOut = 0;
    uint32_t MoveOff = 0;       /* 1: a result equal to DstKey has its lowest bit flipped */
    uint32_t DstKey = 0;
    uint32_t AlphaCut = 0;      /* working colours with alpha below this become DstKey */
    uint32_t Keep = 0;          /* bits of the old destination pixel kept */
};

#ifdef __SSE2__
/*
 * Eight pixels a step in SSE2 registers, four 32-bit lanes each.  Each
 * channel moves with a shift and a mask worked out from the layout at
 * compile time.
 */

/* A 3-byte pixel value (most significant byte first in memory) as its bytes in a little-endian lane. */
constexpr uint32_t MirrorBytes3(uint32_t Value)
{
    return (Value & 0xFF) << 16 | (Value & 0xFF00) | (Value >> 16 & 0xFF);
}

constexpr PixelLayout Mirrored3(PixelLayout L)
{
    if (L.Bytes == 3) {
        L.RPos = 16 - L.RPos;
        L.GPos = 16 - L.GPos;
        L.BPos = 16 - L.BPos;
    }
    return L;
}

/* Shifts left by Shift places, right when negative. */
template <int Shift>
inline __m128i ShiftLanes(__m128i X)
{
    if constexpr (Shift > 0)
        return _mm_slli_epi32(X, Shift);
    else if constexpr (Shift < 0)
        return _mm_srli_epi32(X, -Shift);
    else
        return X;
}

/*
 * How the channel fields move between a pixel and the working colour: a
 * shift and a mask per channel, channels that shift alike moved together,
 * and a mask left out where the shift alone clears the other bits.
 */
struct FieldMoves {
    int      Shift[4] = {};
    uint32_t Mask[4]  = {};
    int      Count    = 0;

    /* The field of Width bits at Pos goes to the top of the working byte at WPos, or back. */
    constexpr FieldMoves Add(int Pos, int Width, int WPos, bool ToWorking) const
    {
        FieldMoves Out = *this;
        int        Top = WPos + 8 - Width;
        int        Shift = ToWorking ? Top - Pos : Pos - Top;
        uint32_t   Mask  = Width ? ((1u << Width) - 1u) << (ToWorking ? Top : Pos) : 0u;
        if (!Mask)
            return Out;
        for (int I = 0; I < Out.Count; I++)
            if (Out.Shift[I] == Shift) {
                Out.Mask[I] |= Mask;
                return Out;
            }
        Out.Shift[Out.Count] = Shift;
        Out.Mask[Out.Count++] = Mask;
        return Out;
    }
};

template <FieldMoves M, int I = 0>
inline __m128i MoveFields(__m128i X)
{
    if constexpr (I >= M.Count) {
        return _mm_setzero_si128();
    } else {
        constexpr int      Shift = M.Shift[I];
        constexpr uint32_t Kept  = Shift >= 0 ? ~0u << Shift : ~0u >> -Shift;
        __m128i            Moved = ShiftLanes<Shift>(X);
        if constexpr ((M.Mask[I] & Kept) != Kept)
            Moved = _mm_and_si128(Moved, _mm_set1_epi32((int)M.Mask[I]));
        if constexpr (I + 1 < M.Count)
            return _mm_or_si128(Moved, MoveFields<M, I + 1>(X));
        else
            return Moved;
    }
}

inline __m128i Select(__m128i Mask, __m128i IfSet, __m128i Else)
{
    return _mm_or_si128(_mm_and_si128(Mask, IfSet), _mm_andnot_si128(Mask, Else));
}

/*
 * The vector form of a KeyRule.  KeyOut, MoveOff and DstKey are in the
 * destination's lanes: 16 bits for 2-byte pixels, bytes in memory order
 * for 3-byte ones, 32 bits otherwise; a destination key wider than the
 * pixel moves nothing off.
 */
struct KeyRuleV {
    __m128i SrcKey, AlphaCut, Keep, KeyOut, MoveOff, DstKey;

    KeyRuleV(const struct KeyRule &K, uint32_t Bytes);
};

/* What marks the pixels that become KeyOut: nothing, the source key or alpha below the cut. */
enum { MARK_NONE, MARK_SRC_KEY, MARK_ALPHA_CUT };

template <int Mark>
inline __m128i MarkOf(__m128i Color, const KeyRuleV &K)
{
    if constexpr (Mark == MARK_SRC_KEY)
        return _mm_cmpeq_epi32(Color, K.SrcKey);
    else if constexpr (Mark == MARK_ALPHA_CUT)
        return _mm_cmplt_epi32(_mm_srli_epi32(Color, 24), K.AlphaCut);
    else
        return _mm_setzero_si128();
}

/* Moves values off the destination key, then puts KeyOut where Marked is set. */
template <int Mark, uint32_t Bytes>
inline __m128i ApplyKeys(__m128i Value, __m128i Marked, const KeyRuleV &K)
{
    __m128i OnKey = Bytes == 2 ? _mm_cmpeq_epi16(Value, K.DstKey) : _mm_cmpeq_epi32(Value, K.DstKey);
    Value = _mm_xor_si128(Value, _mm_and_si128(OnKey, K.MoveOff));
    if constexpr (Mark != MARK_NONE)
        Value = Select(Marked, K.KeyOut, Value);
    return Value;
}

template <PixelFormat F>
struct Lanes {
    /* A lane holds a 3-byte pixel's bytes in memory order, so its channels sit mirrored. */
    static constexpr PixelLayout L = Mirrored3(PixelLayouts[F]);
    /* A step reads or writes 8 pixels; 3-byte pixels spill 4 bytes into the next two. */
    static constexpr int32_t Reach = L.Bytes == 3 ? 10 : 8;
    /* The fills of the widened channels, and opaque alpha where the format has none. */
    static constexpr uint32_t Fills = ((1u << (8 - L.RWidth)) >> 1) << 16 | ((1u << (8 - L.GWidth)) >> 1) << 8 |
                                      ((1u << (8 - L.BWidth)) >> 1) | (L.AWidth ? 0u : 0xFF000000u);

    /* Four 3-byte pixels from the first 12 bytes of V, one per lane, the top byte left over. */
    static __m128i Spread3(__m128i V)
    {
        __m128i Low  = _mm_unpacklo_epi32(V, _mm_srli_si128(V, 3));
        __m128i High = _mm_unpacklo_epi32(_mm_srli_si128(V, 6), _mm_srli_si128(V, 9));
        return _mm_unpacklo_epi64(Low, High);
    }

    /* Four lanes of 3-byte pixels as 12 bytes, 4 bytes of rubbish after them. */
    static __m128i Gather3(__m128i V)
    {
        __m128i Pairs = _mm_or_si128(_mm_and_si128(V, _mm_set1_epi64x(0xFFFFFF)),
                                     _mm_and_si128(_mm_srli_epi64(V, 8), _mm_set1_epi64x(0xFFFFFF000000)));
        return _mm_or_si128(_mm_and_si128(Pairs, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                            _mm_and_si128(_mm_srli_si128(Pairs, 2), _mm_set_epi32(0, -1, (int)0xFFFF0000, 0)));
    }

    static void Load(const uint8_t *P, __m128i &A, __m128i &B)
    {
        if constexpr (L.Bytes == 4) {
            A = _mm_loadu_si128((const __m128i *)P);
            B = _mm_loadu_si128((const __m128i *)(P + 16));
        } else if constexpr (L.Bytes == 3) {
            A = Spread3(_mm_loadu_si128((const __m128i *)P));
            B = Spread3(_mm_loadu_si128((const __m128i *)(P + 12)));
        } else {
            __m128i V = _mm_loadu_si128((const __m128i *)P);
            A = _mm_unpacklo_epi16(V, _mm_setzero_si128());
            B = _mm_unpackhi_epi16(V, _mm_setzero_si128());
        }
    }

    /*
     * A 2-byte pixel is packed Offset bits up: red and blue move in one
     * multiply-add of the 16-bit halves (alpha-red and green-blue of the
     * working colour), by powers of two that must fit in 15 bits.
     */
    static constexpr int Offset = L.Bytes != 2 ? 0 : 8 - L.BWidth - L.BPos > 8 - L.RWidth - L.RPos
                                                         ? 8 - L.BWidth - L.BPos : 8 - L.RWidth - L.RPos;
    static constexpr int RScale = L.RPos + Offset - (8 - L.RWidth), BScale = L.BPos + Offset - (8 - L.BWidth);
    static_assert(L.Bytes != 2 || (Offset >= 0 && RScale >= 0 && RScale <= 14 && BScale >= 0 && BScale <= 14),
                  "red and blue must move by a 16-bit multiply");

    /* Two registers of 2-byte pixels, Offset bits up, as eight 16-bit lanes. */
    static __m128i Narrow(__m128i A, __m128i B)
    {
        /* Sign-extended, the 16 bits pack without saturating. */
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(A, 16 - Offset), 16),
                               _mm_srai_epi32(_mm_slli_epi32(B, 16 - Offset), 16));
    }

    static void Store(uint8_t *P, __m128i A, __m128i B)
    {
        if constexpr (L.Bytes == 4) {
            _mm_storeu_si128((__m128i *)P, A);
            _mm_storeu_si128((__m128i *)(P + 16), B);
        } else if constexpr (L.Bytes == 3) {
            /* The second store overwrites the first one's rubbish; the next step, its own. */
            _mm_storeu_si128((__m128i *)P, Gather3(A));
            _mm_storeu_si128((__m128i *)(P + 12), Gather3(B));
        } else {
            _mm_storeu_si128((__m128i *)P, Narrow(A, B));
        }
    }

    static __m128i ToWorking(__m128i P)
    {
        constexpr FieldMoves M = FieldMoves().Add(L.RPos, L.RWidth, 16, true).Add(L.GPos, L.GWidth, 8, true)
                                             .Add(L.BPos, L.BWidth, 0, true).Add(L.APos, L.AWidth, 24, true);
        return _mm_or_si128(MoveFields<M>(P), _mm_set1_epi32((int)Fills));
    }

    static __m128i FromWorking(__m128i C)
    {
        if constexpr (L.Bytes == 2) {
            constexpr uint32_t RTop = ((1u << L.RWidth) - 1u) << (8 - L.RWidth), BTop = ((1u << L.BWidth) - 1u) << (8 - L.BWidth);
            __m128i RB = _mm_madd_epi16(_mm_and_si128(C, _mm_set1_epi32((int)(RTop << 16 | BTop))),
                                        _mm_set1_epi32((int)(1u << RScale << 16 | 1u << BScale)));
            constexpr FieldMoves M = FieldMoves().Add(L.GPos + Offset, L.GWidth, 8, false)
                                                 .Add(L.APos + Offset, L.AWidth, 24, false);
            return _mm_or_si128(RB, MoveFields<M>(C));
        }
        constexpr FieldMoves M = FieldMoves().Add(L.RPos, L.RWidth, 16, false).Add(L.GPos, L.GWidth, 8, false)
                                             .Add(L.BPos, L.BWidth, 0, false).Add(L.APos, L.AWidth, 24, false);
        return MoveFields<M>(C);
    }

    /* Each returns how many pixels it did, a multiple of 8; the plain loops do the rest. */
    static int32_t Unpack(const uint8_t *In, uint8_t *Out, int32_t Count)
    {
        int32_t I = 0;
        for (__m128i A, B; I + Reach <= Count; I += 8) {
            Load(In + L.Bytes * I, A, B);
            _mm_storeu_si128((__m128i *)(Out + 4 * I), ToWorking(A));
            _mm_storeu_si128((__m128i *)(Out + 4 * I + 16), ToWorking(B));
        }
        return I;
    }

    /*
     * 3-byte pixels are keyed by their working colour: they lose no bit to
     * it.  Most steps meet neither key: one test lets them through untouched.
     */
    template <bool SrcKeyed>
    static int32_t UnpackKeyedLoop(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRuleV &K)
    {
        constexpr int Mark = SrcKeyed ? MARK_SRC_KEY : MARK_NONE;
        int32_t       I    = 0;
        for (__m128i RawA, RawB; I + Reach <= Count; I += 8) {
            Load(In + L.Bytes * I, RawA, RawB);
            __m128i A = ToWorking(RawA), B = ToWorking(RawB);
            __m128i MarkA = MarkOf<Mark>(L.Bytes == 3 ? A : RawA, K), MarkB = MarkOf<Mark>(L.Bytes == 3 ? B : RawB, K);
            __m128i Hits  = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(A, K.DstKey), _mm_cmpeq_epi32(B, K.DstKey)),
                                         _mm_or_si128(MarkA, MarkB));
            if (_mm_movemask_epi8(Hits)) {
                A = ApplyKeys<Mark, 4>(A, MarkA, K);
                B = ApplyKeys<Mark, 4>(B, MarkB, K);
            }
            _mm_storeu_si128((__m128i *)(Out + 4 * I), A);
            _mm_storeu_si128((__m128i *)(Out + 4 * I + 16), B);
        }
        return I;
    }

    static int32_t UnpackKeyed(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &Rule)
    {
        KeyRuleV K(Rule, 4);    /* the destination is working colours */
        if constexpr (L.Bytes == 3)
            K.SrcKey = _mm_set1_epi32((int)Rule.SrcKeyWorking);
        return Rule.SrcKeyOn ? UnpackKeyedLoop<true>(In, Out, Count, K) : UnpackKeyedLoop<false>(In, Out, Count, K);
    }

    /* A colour write keeps the X byte of a 32-bit format. */
    static int32_t Pack(const uint8_t *In, uint8_t *Out, int32_t Count)
    {
        constexpr uint32_t XBits = L.Bytes == 4 ? ~PixelLayout_ChannelBits(L) : 0u;
        __m128i            Keep  = _mm_set1_epi32((int)XBits);
        int32_t            I     = 0;
        for (; I + Reach <= Count; I += 8) {
            __m128i A = FromWorking(_mm_loadu_si128((const __m128i *)(In + 4 * I)));
            __m128i B = FromWorking(_mm_loadu_si128((const __m128i *)(In + 4 * I + 16)));
            if constexpr (XBits != 0) {
                A = _mm_or_si128(A, _mm_and_si128(_mm_loadu_si128((const __m128i *)(Out + 4 * I)), Keep));
                B = _mm_or_si128(B, _mm_and_si128(_mm_loadu_si128((const __m128i *)(Out + 4 * I + 16)), Keep));
            }
            Store(Out + L.Bytes * I, A, B);
        }
        return I;
    }

    template <int Mark, bool KeepOld>
    static int32_t PackKeyedLoop(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRuleV &K)
    {
        int32_t I = 0;
        for (; I + Reach <= Count; I += 8) {
            __m128i CA = _mm_loadu_si128((const __m128i *)(In + 4 * I));
            __m128i CB = _mm_loadu_si128((const __m128i *)(In + 4 * I + 16));
            __m128i A = FromWorking(CA), B = FromWorking(CB);
            if constexpr (L.Bytes == 2) {
                /* The key rules on eight 16-bit pixels at once. */
                __m128i Marked = Mark != MARK_NONE ? _mm_packs_epi32(MarkOf<Mark>(CA, K), MarkOf<Mark>(CB, K))
                                                   : _mm_setzero_si128();
                _mm_storeu_si128((__m128i *)(Out + 2 * I), ApplyKeys<Mark, 2>(Narrow(A, B), Marked, K));
            } else {
                /* Most steps meet neither key: one test lets them through untouched. */
                __m128i MarkA = MarkOf<Mark>(CA, K), MarkB = MarkOf<Mark>(CB, K);
                __m128i Hits  = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(A, K.DstKey), _mm_cmpeq_epi32(B, K.DstKey)),
                                             _mm_or_si128(MarkA, MarkB));
                if (_mm_movemask_epi8(Hits)) {
                    A = ApplyKeys<Mark, 4>(A, MarkA, K);
                    B = ApplyKeys<Mark, 4>(B, MarkB, K);
                }
                if constexpr (KeepOld) {
                    A = _mm_or_si128(A, _mm_and_si128(_mm_loadu_si128((const __m128i *)(Out + 4 * I)), K.Keep));
                    B = _mm_or_si128(B, _mm_and_si128(_mm_loadu_si128((const __m128i *)(Out + 4 * I + 16)), K.Keep));
                }
                Store(Out + L.Bytes * I, A, B);
            }
        }
        return I;
    }

    template <bool Cut, bool KeepOld>
    static int32_t PackKeyed(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &Rule)
    {
        KeyRuleV K(Rule, L.Bytes);
        if constexpr (Cut)
            return PackKeyedLoop<MARK_ALPHA_CUT, KeepOld>(In, Out, Count, K);
        else if (Rule.SrcKeyOn)
            return PackKeyedLoop<MARK_SRC_KEY, KeepOld>(In, Out, Count, K);
        else
            return PackKeyedLoop<MARK_NONE, KeepOld>(In, Out, Count, K);
    }
};

KeyRuleV::KeyRuleV(const KeyRule &K, uint32_t Bytes)
    : SrcKey(_mm_set1_epi32((int)K.SrcKey)), AlphaCut(_mm_set1_epi32((int)K.AlphaCut)),
      Keep(_mm_set1_epi32((int)K.Keep))
{
    if (Bytes == 3) {
        KeyOut  = _mm_set1_epi32((int)MirrorBytes3(K.KeyOut));
        MoveOff = _mm_set1_epi32(K.DstKey > 0xFFFFFF ? 0 : (int)(K.MoveOff << 16));
        DstKey  = _mm_set1_epi32((int)MirrorBytes3(K.DstKey));
    } else if (Bytes == 2) {
        KeyOut  = _mm_set1_epi16((short)K.KeyOut);
        MoveOff = _mm_set1_epi16(K.DstKey > 0xFFFF ? 0 : (short)K.MoveOff);
        DstKey  = _mm_set1_epi16((short)K.DstKey);
    } else {
        KeyOut  = _mm_set1_epi32((int)K.KeyOut);
        MoveOff = _mm_set1_epi32((int)K.MoveOff);
        DstKey  = _mm_set1_epi32((int)K.DstKey);
    }
}

/* Lets the lanes start a plain loop's work; Done says how far they got. */
#define BLITFAST_LANES(...) Done = Lanes<F>::__VA_ARGS__
#else
#define BLITFAST_LANES(...)
#endif

template <PixelFormat F>
struct Packer {
    static constexpr PixelLayout L = PixelLayouts[F];
    /* The X byte of a 32-bit format, which a colour write keeps. */
    static constexpr uint32_t XBits = L.Bytes == 4 ? ~PixelLayout_ChannelBits(L) : 0u;
    /* Every bit of the pixel is a channel bit, so equal working colours mean equal pixels. */
    static constexpr bool Lossless = PixelLayout_ChannelBits(L) == (L.Bytes == 4 ? ~0u : (1u << 8 * L.Bytes) - 1u);

    static uint32_t ToWorking(uint32_t Pixel)
    {
        return PixelLayout_WidenAlpha<L.APos, L.AWidth>(Pixel) << 24 | PixelLayout_Widen<L.RPos, L.RWidth>(Pixel) << 16 |
               PixelLayout_Widen<L.GPos, L.GWidth>(Pixel) << 8 | PixelLayout_Widen<L.BPos, L.BWidth>(Pixel);
    }

    static uint32_t FromWorking(uint32_t C)
    {
        return PixelLayout_Place<L.RPos, L.RWidth>(C >> 16 & 0xFF) | PixelLayout_Place<L.GPos, L.GWidth>(C >> 8 & 0xFF) |
               PixelLayout_Place<L.BPos, L.BWidth>(C & 0xFF) | PixelLayout_Place<L.APos, L.AWidth>(C >> 24);
    }

    static void Unpack(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &)
    {
        int32_t Done = 0;
        BLITFAST_LANES(Unpack(In, Out, Count));
        for (int32_t I = Done; I < Count; I++)
            StorePixel<4>(Out + 4 * I, ToWorking(LoadPixel<L.Bytes>(In + L.Bytes * I)));
    }

    static void UnpackKeyed(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &K)
    {
        const uint32_t SrcKeyOn = K.SrcKeyOn, SrcKey = K.SrcKey, KeyOut = K.KeyOut, MoveOff = K.MoveOff,
                       DstKey = K.DstKey;
        int32_t Done = 0;
        BLITFAST_LANES(UnpackKeyed(In, Out, Count, K));
        for (int32_t I = Done; I < Count; I++) {
            uint32_t Raw   = LoadPixel<L.Bytes>(In + L.Bytes * I);
            uint32_t Value = ToWorking(Raw);
            Value ^= (uint32_t)(Value == DstKey) & MoveOff;
            StorePixel<4>(Out + 4 * I, ((uint32_t)(Raw == SrcKey) & SrcKeyOn) ? KeyOut : Value);
        }
    }

    /* A colour write: every channel, the X byte kept. */
    static void Pack(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &)
    {
        int32_t Done = 0;
        BLITFAST_LANES(Pack(In, Out, Count));
        for (int32_t I = Done; I < Count; I++) {
            uint32_t Value = FromWorking(LoadPixel<4>(In + 4 * I));
            if constexpr (XBits != 0)
                Value |= LoadPixel<4>(Out + 4 * I) & XBits;
            StorePixel<L.Bytes>(Out + L.Bytes * I, Value);
        }
    }

    template <bool Cut, bool KeepOld>
    static void PackKeyedLoop(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &K)
    {
        const uint32_t SrcKeyOn = K.SrcKeyOn, SrcKey = K.SrcKey, KeyOut = K.KeyOut, MoveOff = K.MoveOff,
                       DstKey = K.DstKey, AlphaCut = K.AlphaCut, Keep = K.Keep;
        int32_t Done = 0;
        BLITFAST_LANES(template PackKeyed<Cut, KeepOld>(In, Out, Count, K));
        for (int32_t I = Done; I < Count; I++) {
            uint32_t Color = LoadPixel<4>(In + 4 * I);
            uint32_t Value = FromWorking(Color);
            Value ^= (uint32_t)(Value == DstKey) & MoveOff;
            if constexpr (Cut)
                Value = (Color >> 24) < AlphaCut ? DstKey : Value;
            Value = ((uint32_t)(Color == SrcKey) & SrcKeyOn) ? KeyOut : Value;
            if constexpr (KeepOld)
                Value |= LoadPixel<4>(Out + 4 * I) & Keep;
            StorePixel<L.Bytes>(Out + L.Bytes * I, Value);
        }
    }

    static void PackKeyed(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &K)
    {
        /* The alpha cut only meets destinations without alpha, the X byte only unkeyed ones: never both. */
        if constexpr (L.AWidth == 0) {
            if (K.AlphaCut) {
                PackKeyedLoop<true, false>(In, Out, Count, K);
                return;
            }
        }
        if constexpr (XBits != 0) {
            if (K.Keep) {
                PackKeyedLoop<false, true>(In, Out, Count, K);
                return;
            }
        }
        PackKeyedLoop<false, false>(In, Out, Count, K);
    }
};

typedef void (*ConvertOp)(const uint8_t *In, uint8_t *Out, int32_t Count, const KeyRule &K);
typedef uint32_t (*ToWorkingOp)(uint32_t Pixel);

struct Converter {
    ConvertOp   Unpack, UnpackKeyed, Pack, PackKeyed;
    ToWorkingOp ToWorking;
    uint32_t    Bytes;
    uint32_t    XBits;
    uint32_t    HasAlpha;
    uint32_t    Lossless;
};

template <PixelFormat F>
constexpr Converter ConverterOf()
{
    using P = Packer<F>;
    return { P::Unpack, P::UnpackKeyed, P::Pack, P::PackKeyed, P::ToWorking,
             P::L.Bytes, P::XBits, P::L.AWidth != 0, P::Lossless };
}

/* The colour formats with fast loops; 8bit gray keeps its own rules in the format operations. */
constexpr Converter Converters[PIXFMT_COUNT] = {
    {}, {}, {},
    ConverterOf<PIXFMT_555_RGB>(), ConverterOf<PIXFMT_555_BGR>(), ConverterOf<PIXFMT_565_RGB>(),
    ConverterOf<PIXFMT_565_BGR>(), ConverterOf<PIXFMT_4444_ARGB>(), ConverterOf<PIXFMT_1555_ARGB>(),
    ConverterOf<PIXFMT_24BIT_RGB>(), ConverterOf<PIXFMT_24BIT_BGR>(), ConverterOf<PIXFMT_24BIT_YUV>(),
    ConverterOf<PIXFMT_32BIT_RGBX>(), ConverterOf<PIXFMT_32BIT_XRGB>(), ConverterOf<PIXFMT_32BIT_BGRX>(),
    ConverterOf<PIXFMT_32BIT_XBGR>(), ConverterOf<PIXFMT_32BIT_RGBA>(), ConverterOf<PIXFMT_32BIT_ARGB>(),
    ConverterOf<PIXFMT_32BIT_BGRA>(), ConverterOf<PIXFMT_32BIT_ABGR>(),
    {},
};

/*
 * How one blit runs: which stages it needs and the key rules of each.
 * Working colours are 32 bit ARGB pixels, so an ARGB source is read as
 * it is and an ARGB destination is written by the unpacker.  A source key
 * is tested on the working colour where the source format keeps every
 * bit; other sources (X byte, 555's spare bit: all without alpha, so
 * their working alpha is always 255) have their key pixels unpacked as
 * working colour 0 instead, which no other pixel of theirs becomes.
 */
struct Plan {
    ConvertOp Unpack, Pack;     /* null: the stage is not needed */
    KeyRule   UnpackRule, PackRule;
};

Plan MakePlan(PixelFormat SrcFormat, int SrcKeyed, uint32_t SrcKey, PixelFormat DstFormat, int DstKeyed,
              uint32_t DstKey)
{
    const Converter &S = Converters[SrcFormat], &D = Converters[DstFormat];
    /* An alpha source into a keyed destination without alpha cuts at the alpha and ignores the source key. */
    int      AlphaCut    = S.HasAlpha && !D.HasAlpha && DstKeyed;
    int      UseSrcKey   = SrcKeyed && !AlphaCut;
    uint32_t KeyOut      = DstKeyed ? DstKey : 0u;
    uint32_t SrcKeyFits  = S.Bytes == 4 || SrcKey < 1u << 8 * S.Bytes;
    uint32_t MoveOff     = DstKeyed ? 1u : 0u;
    Plan     P           = {};

    if (!UseSrcKey && !DstKeyed) {
        P.Unpack = SrcFormat == PIXFMT_32BIT_ARGB ? NULL : S.Unpack;
        P.Pack   = DstFormat == PIXFMT_32BIT_ARGB ? NULL : D.Pack;
        return P;
    }
    if (DstFormat == PIXFMT_32BIT_ARGB) {
        /* The unpacker writes the destination and applies every rule. */
        P.Unpack     = S.UnpackKeyed;
        P.UnpackRule = { .SrcKeyOn = (uint32_t)UseSrcKey, .SrcKey = SrcKey,
                         .SrcKeyWorking = SrcKeyFits ? S.ToWorking(SrcKey) : 0u, .KeyOut = KeyOut,
                         .MoveOff = MoveOff, .DstKey = KeyOut };
        return P;
    }
    P.Pack     = D.PackKeyed;
    P.PackRule = { .KeyOut = KeyOut, .MoveOff = MoveOff, .DstKey = KeyOut,
                   .AlphaCut = AlphaCut ? BLITFAST_ALPHA_CUT : 0u, .Keep = DstKeyed ? 0u : D.XBits };
    if (!UseSrcKey || S.Lossless) {
        P.Unpack = SrcFormat == PIXFMT_32BIT_ARGB ? NULL : S.Unpack;
        if (UseSrcKey && SrcKeyFits) {
            P.PackRule.SrcKeyOn = 1;
            P.PackRule.SrcKey   = S.ToWorking(SrcKey);
        }
    } else {
        P.Unpack            = S.UnpackKeyed;
        P.UnpackRule        = { .SrcKeyOn = 1, .SrcKey = SrcKey };
        P.PackRule.SrcKeyOn = 1;
        P.PackRule.SrcKey   = 0;
    }
    return P;
}

/* ---- palette indexes through a table of finished pixel values ---- */

template <uint32_t Bytes>
void LookUpRows(const uint8_t *Src, size_t SrcRowBytes, const uint32_t *Table, uint8_t *Dst, size_t DstRowBytes,
                int32_t Width, int32_t Height)
{
    for (int32_t Y = 0; Y < Height; Y++) {
        const uint8_t *In  = Src + (size_t)Y * SrcRowBytes;
        uint8_t       *Out = Dst + (size_t)Y * DstRowBytes;
        for (int32_t X = 0; X < Width; X++)
            StorePixel<Bytes>(Out + Bytes * X, Table[In[X]]);
    }
}

} // namespace

int Bitmap_SetBlitFastPaths(int On)
{
    int Previous = FastPaths;
    FastPaths = On != 0;
    return Previous;
}

int Bitmap_BlitFastConvert(const uint8_t *Src, size_t SrcRowBytes, PixelFormat SrcFormat, int SrcKeyed,
                           uint32_t SrcKey, uint8_t *Dst, size_t DstRowBytes, PixelFormat DstFormat, int DstKeyed,
                           uint32_t DstKey, int32_t Width, int32_t Height)
{
    if (!FastPaths || SrcFormat == DstFormat || SrcFormat < 0 || SrcFormat >= PIXFMT_COUNT || DstFormat < 0 ||
        DstFormat >= PIXFMT_COUNT || !Converters[SrcFormat].Unpack || !Converters[DstFormat].Pack)
        return 0;

    Plan     P        = MakePlan(SrcFormat, SrcKeyed, SrcKey, DstFormat, DstKeyed, DstKey);
    uint32_t SrcBytes = Converters[SrcFormat].Bytes, DstBytes = Converters[DstFormat].Bytes;
    int32_t  Piece    = P.Unpack && P.Pack ? BLITFAST_PIECE : Width;
    alignas(64) uint8_t Work[BLITFAST_PIECE * 4];

    /* Rows that follow each other without a gap on both sides are one long row. */
    if (Height > 1 && SrcRowBytes == (size_t)Width * SrcBytes && DstRowBytes == (size_t)Width * DstBytes &&
        (int64_t)Width * Height <= INT32_MAX) {
        Width *= Height;
        Height = 1;
        Piece  = P.Unpack && P.Pack ? BLITFAST_PIECE : Width;
    }
    for (int32_t Y = 0; Y < Height; Y++) {
        const uint8_t *InRow  = Src + (size_t)Y * SrcRowBytes;
        uint8_t       *OutRow = Dst + (size_t)Y * DstRowBytes;
        for (int32_t X = 0; X < Width; X += Piece) {
            int32_t        Count = Width - X < Piece ? Width - X : Piece;
            const uint8_t *In    = InRow + (size_t)X * SrcBytes;
            uint8_t       *Out   = OutRow + (size_t)X * DstBytes;

            if (!P.Pack) {
                P.Unpack(In, Out, Count, P.UnpackRule);
            } else if (!P.Unpack) {
                P.Pack(In, Out, Count, P.PackRule);
            } else {
                P.Unpack(In, Work, Count, P.UnpackRule);
                P.Pack(Work, Out, Count, P.PackRule);
            }
        }
    }
    return 1;
}

int Bitmap_BlitFastLookUp(const uint8_t *Src, size_t SrcRowBytes, const uint32_t Table[256], uint8_t *Dst,
                          size_t DstRowBytes, uint32_t DstBytes, int32_t Width, int32_t Height)
{
    if (!FastPaths)
        return 0;
    switch (DstBytes) {
    case 2: LookUpRows<2>(Src, SrcRowBytes, Table, Dst, DstRowBytes, Width, Height); return 1;
    case 3: LookUpRows<3>(Src, SrcRowBytes, Table, Dst, DstRowBytes, Width, Height); return 1;
    case 4: LookUpRows<4>(Src, SrcRowBytes, Table, Dst, DstRowBytes, Width, Height); return 1;
    default: return 0;
    }
}
