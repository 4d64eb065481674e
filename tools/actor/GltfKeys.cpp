/*
 * GltfKeys.cpp - the non-linear animation samplers of a glTF 2.0 file,
 * read straight from its JSON and buffers (external files, data: URIs or
 * the binary chunk of a .glb).
 */
#include "GltfKeys.h"

#include <nlohmann/json.hpp>

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>

using nlohmann::json;

namespace {

// Each constant is compared with a Le32 read, so it holds four header or chunk-type bytes as one
// word; SplitContainer uses the first to tell a .glb from plain JSON and the other two to pick its
// chunks.
const uint32_t GLB_MAGIC = 0x46546C67;  /* "glTF" */
const uint32_t GLB_JSON  = 0x4E4F534A;
const uint32_t GLB_BIN   = 0x004E4942;

/* Models and their buffers are regular files of a sane size: a buffer
   naming a device or a pipe must not hang the import or fill memory. */
const off_t FILE_BYTES_MAX = (off_t)1 << 30;

// Anything stat cannot see, any non-regular file and anything above FILE_BYTES_MAX is refused
// before opening, and Out is left untouched whenever the answer is false.
bool ReadFile(const std::string &Path, std::string &Out)
{
    struct stat Info;
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > FILE_BYTES_MAX)
        return false;
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return false;
    std::ostringstream S;
    S << In.rdbuf();
    Out = S.str();
    return true;
}

/* A buffer's uri names a file beside the model or below it, never one
   elsewhere on the machine. */
bool StaysBeside(const std::string &Uri)
{
    // An empty uri or an absolute path is refused outright.
    if (Uri.empty() || Uri[0] == '/')
        return false;
    // Walks the uri one '/'-separated segment at a time, with At allowed to reach Uri.size() so a
    // trailing empty segment is still visited; only a segment that is exactly ".." fails, so
    // "a/../b" is refused at its second segment while "a..b" or "..." passes.
    for (size_t At = 0; At <= Uri.size();) {
        size_t End = Uri.find('/', At);
        if (End == std::string::npos)
            End = Uri.size();
        if (Uri.compare(At, End - At, "..") == 0 && End - At == 2)
            return false;
        At = End + 1;
    }
    return true;
}

// Reads the four bytes at At as a host-order word; every caller has already made sure At + 4 fits
// inside S.
uint32_t Le32(const std::string &S, size_t At)
{
    uint32_t V = 0;
    memcpy(&V, S.data() + At, 4);
    return V;
}

/* Splits a .glb into its JSON and binary chunks; a .gltf is all JSON. */
bool SplitContainer(const std::string &File, std::string &Json, std::string &Bin)
{
    // Anything shorter than the 12-byte header or without the magic word is taken as JSON text, so
    // a .gltf passes through whole.
    if (File.size() < 12 || Le32(File, 0) != GLB_MAGIC) {
        Json = File;
        return true;
    }
    // Chunks follow the 12-byte header, each an 8-byte length and type and then its payload.
    size_t At = 12;
    while (At + 8 <= File.size()) {
        uint32_t Length = Le32(File, At), Type = Le32(File, At + 4);
        // Written as a subtraction so a huge Length cannot wrap At + 8 + Length; the loop
        // condition keeps File.size() - At - 8 from going below zero.
        if (Length > File.size() - At - 8)
            return false;
        // A later chunk of the same type replaces an earlier one, and chunks of any other type are
        // skipped.
        if (Type == GLB_JSON)
            Json = File.substr(At + 8, Length);
        else if (Type == GLB_BIN)
            Bin = File.substr(At + 8, Length);
        // Steps past the payload rounded up to a multiple of four: Length 13 advances 8 + 16 = 24
        // bytes.
        At += 8 + ((Length + 3) & ~3u);
    }
    // A container without a JSON chunk fails; Bin simply stays empty when there is no binary
    // chunk.
    return !Json.empty();
}

/* A number the file gives where an integer belongs and T cannot hold it. */
struct NumberOutOfRange {};

/* J as T.  A written fraction is cut toward zero, but one beyond T's range
   (1e30 for a node, -5.0 for a count) is refused: converting it is
   undefined. */
template <typename T> T Whole(const json &J)
{
    // Only numbers stored as floating point are range-checked here; integer-typed numbers go
    // straight to get.
    if (J.is_number_float()) {
        double D = J.get<double>();
        // The bounds are widened by one so any fraction that truncates into range passes: for
        // size_t, -0.9 passes and becomes 0 but -1.0 throws. Written as a negation, the test also
        // refuses NaN.
        if (!(D > (double)std::numeric_limits<T>::min() - 1.0 && D < (double)std::numeric_limits<T>::max() + 1.0))
            throw NumberOutOfRange();
    }
    return J.get<T>();
}

/* The member Key of object J as T, or Default when J has none. */
template <typename T> T WholeOr(const json &J, const char *Key, T Default)
{
    // The member goes through Whole's range check when present; otherwise value supplies Default,
    // and on a non-object J nlohmann's value throws a json exception, which GltfKeys_Parse
    // catches.
    return J.is_object() && J.contains(Key) ? Whole<T>(J.at(Key)) : J.value(Key, Default);
}

// Maps the standard alphabet to 0..63 and answers -1 for everything else, including '=' and
// whitespace, which Base64 then skips.
int Base64Digit(char C)
{
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    return C == '+' ? 62 : C == '/' ? 63 : -1;
}

std::string Base64(const std::string &Text)
{
    std::string Out;
    uint32_t    Bits = 0;
    int         Count = 0;
    for (char C : Text) {
        int D = Base64Digit(C);
        if (D < 0)
            continue;
        // Only the low 24 bits are kept, enough for the at most 13 bits still pending, so the
        // accumulator cannot overflow; Count is the number of bits not yet emitted.
        Bits = ((Bits << 6) | (uint32_t)D) & 0xFFFFFFu;
        // A byte is emitted whenever eight bits are pending, so four digits (24 bits) give three
        // bytes; fewer than eight bits left over at the end are dropped.
        if ((Count += 6) >= 8) {
            Count -= 8;
            Out.push_back((char)((Bits >> Count) & 0xFF));
        }
    }
    return Out;
}

// Each %XX with two hex digits becomes that byte ("my%20model.bin" becomes "my model.bin"); a '%'
// without them is kept literally.
std::string Unescape(const std::string &Uri)
{
    std::string Out;
    for (size_t K = 0; K < Uri.size(); K++) {
        if (Uri[K] == '%' && K + 2 < Uri.size() && isxdigit((unsigned char)Uri[K + 1]) &&
            isxdigit((unsigned char)Uri[K + 2])) {
            Out.push_back((char)strtol(Uri.substr(K + 1, 2).c_str(), nullptr, 16));
            K += 2;
        } else {
            Out.push_back(Uri[K]);
        }
    }
    return Out;
}

// Holds the parsed document and the buffers fetched so far; each buffer is read or decoded once
// and cached by index, with Loaded marking the filled slots.
struct Reader {
    json                     Doc;
    std::string              Directory;
    std::string              GlbBin;
    std::vector<std::string> Buffers;
    std::vector<bool>        Loaded;

    const std::string *Buffer(size_t Index)
    {
        // at throws when the document lists no buffers; that exception reaches the catch in
        // GltfKeys_Parse.
        const json &List = Doc.at("buffers");
        if (Index >= List.size())
            return nullptr;
        // The caches are sized to the buffer list on first use.
        if (Buffers.size() < List.size()) {
            Buffers.resize(List.size());
            Loaded.resize(List.size());
        }
        if (!Loaded[Index]) {
            const json &B = List.at(Index);
            // A buffer without a uri is the .glb binary chunk, which is empty for a .gltf.
            if (!B.contains("uri")) {
                Buffers[Index] = GlbBin;
            } else {
                std::string Uri = B.at("uri").get<std::string>();
                // Only the text after the first comma of a data: URI is decoded, as base64.
                if (Uri.compare(0, 5, "data:") == 0) {
                    size_t Comma = Uri.find(',');
                    if (Comma == std::string::npos)
                        return nullptr;
                    Buffers[Index] = Base64(Uri.substr(Comma + 1));
                } else if (!StaysBeside(Unescape(Uri)) ||
                           !ReadFile(Directory + "/" + Unescape(Uri), Buffers[Index])) {
                    // A failed buffer is not marked loaded, so a later request tries it again.
                    return nullptr;
                }
            }
            Loaded[Index] = true;
        }
        return &Buffers[Index];
    }

    /* The accessor's elements as floats, normalised integers mapped as glTF says. */
    bool Floats(size_t Index, int Components, std::vector<float> &Out)
    {
        const json &A = Doc.at("accessors").at(Index);
        // Accessors without a bufferView or with sparse storage are not read, and the channel
        // using them is dropped.
        if (!A.contains("bufferView") || A.contains("sparse"))
            return false;
        size_t      Count = Whole<size_t>(A.at("count"));
        int         Type  = Whole<int>(A.at("componentType"));
        const json &View  = Doc.at("bufferViews").at(Whole<size_t>(A.at("bufferView")));
        const std::string *Data = Buffer(Whole<size_t>(View.at("buffer")));
        // Element width from componentType: 5126 is read as a 4-byte float, 5122 and 5123 as
        // 16-bit integers, 5120 and 5121 as 8-bit ones; any other type gives 0 and fails.
        size_t Size = Type == 5126 ? 4 : (Type == 5122 || Type == 5123) ? 2 : (Type == 5120 || Type == 5121) ? 1 : 0;
        if (!Data || !Size)
            return false;
        size_t Stride = WholeOr(View, "byteStride", (size_t)0);
        // An absent or zero byteStride means tightly packed elements: a rotation of four floats
        // steps 16 bytes.
        if (!Stride)
            Stride = Size * (size_t)Components;
        size_t ViewStart = WholeOr(View, "byteOffset", (size_t)0), Length = Whole<size_t>(View.at("byteLength"));
        size_t Offset    = WholeOr(A, "byteOffset", (size_t)0);
        /* Every size checked against the buffer before any sum can wrap. */
        if (ViewStart > Data->size() || Length > Data->size() - ViewStart || Offset > Length || Stride > Length ||
            Count > Length)
            return false;
        // With every term already bounded by Length, the end of the last element is checked
        // against the room after Offset: Count 3, Stride 16 and four floats need 2 * 16 + 16 = 48
        // bytes.
        if (Count && (Count - 1) * Stride + Size * (size_t)Components > Length - Offset)
            return false;
        size_t Start = ViewStart + Offset;
        Out.resize(Count * (size_t)Components);
        for (size_t E = 0; E < Count; E++)
            for (int C = 0; C < Components; C++) {
                const char *P = Data->data() + Start + E * Stride + (size_t)C * Size;
                float       V = 0.0f;
                if (Type == 5126) {
                    memcpy(&V, P, 4);
                } else if (Type == 5122 || Type == 5123) {
                    uint16_t U;
                    memcpy(&U, P, 2);
                    // Unsigned values map onto 0..1; signed ones are divided by the positive
                    // maximum and clamped, so -32768 gives exactly -1.
                    V = Type == 5123 ? U / 65535.0f : fmaxf((int16_t)U / 32767.0f, -1.0f);
                } else {
                    uint8_t U = (uint8_t)*P;
                    V         = Type == 5121 ? U / 255.0f : fmaxf((int8_t)U / 127.0f, -1.0f);
                }
                Out[E * (size_t)Components + (size_t)C] = V;
            }
        return true;
    }
};

// Answers false for every channel left to Assimp: one without a node, one whose path is not
// translation, rotation or scale, or a LINEAR sampler, which is also the default when
// interpolation is absent.
bool ReadChannel(Reader &R, const json &Animation, const json &Channel, GltfChannelKeys &Out)
{
    const json &Target = Channel.at("target");
    std::string Path   = Target.at("path").get<std::string>();
    if (!Target.contains("node") || (Path != "translation" && Path != "rotation" && Path != "scale"))
        return false;
    const json &Sampler = Animation.at("samplers").at(Whole<size_t>(Channel.at("sampler")));
    std::string Kind    = Sampler.value("interpolation", std::string("LINEAR"));
    if (Kind != "STEP" && Kind != "CUBICSPLINE")
        return false;
    Out.Node          = Whole<int>(Target.at("node"));
    Out.Target        = Path == "translation" ? GLTF_TRANSLATION : Path == "rotation" ? GLTF_ROTATION : GLTF_SCALE;
    Out.Interpolation = Kind == "STEP" ? GLTF_STEP : GLTF_CUBICSPLINE;
    Out.Components    = Out.Target == GLTF_ROTATION ? 4 : 3;
    if (!R.Floats(Whole<size_t>(Sampler.at("input")), 1, Out.Times) ||
        !R.Floats(Whole<size_t>(Sampler.at("output")), Out.Components, Out.Values))
        return false;
    // A cubic-spline key stores in-tangent, value and out-tangent, so five rotation keys need 5 *
    // 12 = 60 floats; any other count drops the channel.
    size_t PerKey = (size_t)Out.Components * (Out.Interpolation == GLTF_CUBICSPLINE ? 3 : 1);
    return !Out.Times.empty() && Out.Values.size() == Out.Times.size() * PerKey;
}

}  // namespace

bool GltfKeys_Read(const std::string &Path, GltfKeys &Keys)
{
    // Cleared first so that every false answer leaves Keys empty.
    Keys = GltfKeys();
    // The extension test ignores case, so "Model.GLB" is read.
    std::string Lower = Path;
    for (char &C : Lower)
        C = (char)tolower((unsigned char)C);
    size_t Dot = Lower.rfind('.');
    if (Dot == std::string::npos || (Lower.substr(Dot) != ".gltf" && Lower.substr(Dot) != ".glb"))
        return false;
    std::string File;
    size_t      Slash = Path.rfind('/');
    // External buffers are looked up beside the model, in "." for a bare file name.
    return ReadFile(Path, File) && GltfKeys_Parse(File, Slash == std::string::npos ? "." : Path.substr(0, Slash), Keys);
}

bool GltfKeys_Parse(const std::string &File, const std::string &Directory, GltfKeys &Keys)
{
    std::string Json;
    Reader      R;
    Keys = GltfKeys();
    if (!SplitContainer(File, Json, R.GlbBin))
        return false;
    // With exceptions turned off, bad JSON yields a discarded value instead of throwing.
    R.Doc = json::parse(Json, nullptr, false);
    if (R.Doc.is_discarded() || !R.Doc.is_object())
        return false;
    R.Directory = Directory;
    // A missing member, a wrong type or an out-of-range number anywhere below throws; both
    // handlers reset Keys so no half-filled result survives.
    try {
        if (R.Doc.contains("nodes"))
            for (const json &N : R.Doc.at("nodes")) {
                /* Assimp's name for a node without one. */
                std::string Name = N.value("name", std::string());
                // The number is the node's position in the list, so names stay aligned with node
                // indices.
                Keys.NodeNames.push_back(Name.empty() ? "nodes[" + std::to_string(Keys.NodeNames.size()) + "]" : Name);
            }
        if (R.Doc.contains("animations"))
            for (const json &A : R.Doc.at("animations")) {
                // Every animation gets an entry even when none of its channels is kept, so
                // Animations stays index-aligned with the file's animation list.
                Keys.Animations.emplace_back();
                for (const json &C : A.value("channels", json::array())) {
                    GltfChannelKeys Channel;
                    if (ReadChannel(R, A, C, Channel))
                        Keys.Animations.back().Channels.push_back(std::move(Channel));
                }
            }
    } catch (const json::exception &) {
        Keys = GltfKeys();
        return false;
    } catch (const NumberOutOfRange &) {
        Keys = GltfKeys();
        return false;
    }
    return true;
}

// Needs non-empty Times with matching Values, as ReadChannel ensures, and ascending times.
void GltfKeys_Sample(const GltfChannelKeys &C, float Time, float *Out)
{
    const size_t N = C.Times.size(), W = (size_t)C.Components;
    const bool   Cubic = C.Interpolation == GLTF_CUBICSPLINE;
    auto Value = [&](size_t Key, int Part) { return &C.Values[(Cubic ? Key * 3 + (size_t)Part : Key) * W]; };
    size_t K = 0;
    // K ends as the last key at or before Time, or 0 when Time comes before the second key.
    while (K + 1 < N && C.Times[K + 1] <= Time)
        K++;
    // Before the first key, at or after the last, and throughout a STEP channel, a key's value is
    // copied unchanged; part 1 is the middle of a cubic triple and is ignored for STEP.
    if (Time <= C.Times[0] || K + 1 >= N || !Cubic) {
        const float *V = Value(Time <= C.Times[0] ? 0 : K, 1);
        memcpy(Out, V, W * sizeof(float));
        return;
    }
    /* The cubic Hermite spline of the format, tangents scaled by the key spacing. */
    float Dt = C.Times[K + 1] - C.Times[K], S = (Time - C.Times[K]) / Dt;
    // S runs from 0 to 1 across the segment: keys at 1 s and 3 s sampled at 2 s give Dt 2 and S
    // 0.5.
    float S2 = S * S, S3 = S2 * S;
    // P0 and P1 are the two key values, B0 the outgoing tangent of key K and A1 the incoming
    // tangent of key K + 1.
    const float *P0 = Value(K, 1), *B0 = Value(K, 2), *P1 = Value(K + 1, 1), *A1 = Value(K + 1, 0);
    for (size_t J = 0; J < W; J++)
        Out[J] = (2 * S3 - 3 * S2 + 1) * P0[J] + Dt * (S3 - 2 * S2 + S) * B0[J] + (-2 * S3 + 3 * S2) * P1[J] +
                 Dt * (S3 - S2) * A1[J];
    // A rotation is brought back to unit length, since the spline does not keep quaternions unit;
    // a zero result is left as it is.
    if (W == 4) {
        float L = sqrtf(Out[0] * Out[0] + Out[1] * Out[1] + Out[2] * Out[2] + Out[3] * Out[3]);
        for (size_t J = 0; L > 0.0f && J < 4; J++)
            Out[J] /= L;
    }
}
