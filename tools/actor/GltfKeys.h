/*
 * GltfKeys.h - the animation samplers of a glTF 2.0 file as the file gives
 * them: Assimp hands every key over as if it were linear, without the
 * tangents of cubic-spline keys and without saying which keys step.  The
 * importer reads the samplers that are not linear here and builds those
 * paths itself.
 */
#ifndef LANTERN_TOOLS_GLTFKEYS_H
#define LANTERN_TOOLS_GLTFKEYS_H

#include <string>
#include <vector>

enum GltfTarget { GLTF_TRANSLATION, GLTF_ROTATION, GLTF_SCALE };
enum GltfInterpolation { GLTF_LINEAR, GLTF_STEP, GLTF_CUBICSPLINE };

struct GltfChannelKeys {
    int                Node = -1;
    GltfTarget         Target = GLTF_TRANSLATION;
    GltfInterpolation  Interpolation = GLTF_LINEAR;
    int                Components = 3;  /* 3, or 4 for a rotation (x y z w) */
    std::vector<float> Times;           /* seconds */
    /* Components values per key; a cubic-spline key holds three of them:
       the incoming tangent, the value and the outgoing tangent. */
    std::vector<float> Values;
};

struct GltfAnimationKeys {
    std::vector<GltfChannelKeys> Channels;  /* only the samplers that are not linear */
};

struct GltfKeys {
    std::vector<std::string>       NodeNames;   /* as Assimp names them */
    std::vector<GltfAnimationKeys> Animations;  /* in the file's order, as Assimp keeps them */
};

/*
 * Reads the samplers of a .gltf or .glb file.  Answers false (and leaves
 * Keys empty) for any other file or one it cannot follow; Assimp's own
 * reading then stands alone.
 */
bool GltfKeys_Read(const std::string &Path, GltfKeys &Keys);

/* The same for the bytes of a .gltf or .glb file; external buffers are
   looked for in Directory. */
bool GltfKeys_Parse(const std::string &File, const std::string &Directory, GltfKeys &Keys);

/* Samples a channel at Time in the file's own way; Out gets Components values. */
void GltfKeys_Sample(const GltfChannelKeys &C, float Time, float *Out);

#endif
