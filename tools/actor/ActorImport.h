/*
 * ActorImport.h - actor definitions built from the models modelling tools
 * write (glTF, Collada, FBX and whatever else Assimp reads): the skeleton
 * as bones, the triangles bound rigidly to their heaviest bone, materials
 * with their colours and PNG, JPEG, BMP, TGA or LnBm textures, and every animation as
 * a motion.  Used by lantern-actor and its tests.
 */
#ifndef LANTERN_TOOLS_ACTORIMPORT_H
#define LANTERN_TOOLS_ACTORIMPORT_H

#include "Actor/Actor.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

/* A weight below this does not count as a second influence on a vertex. */
#define ACTORIMPORT_WEIGHT_SIGNIFICANT  0.01f
/* Scale keys this close to 1 are no scaling. */
#define ACTORIMPORT_SCALE_TOLERANCE     0.001f

typedef struct ActorImportInfo {
    int32_t Bones;
    int32_t Vertices;           /* after the body merged equal corners */
    int32_t Faces;
    int32_t Materials;
    int32_t Motions;
    int32_t MultiWeightVertices;    /* source vertices with more than one significant weight */
    int32_t DroppedFaces;           /* points and lines */
    int32_t DroppedMorphChannels;   /* mesh and morph animation channels */
    int32_t Instances;              /* mesh instances imported */
    /* What could not be kept exactly, one line each (line feeds
       included), each kind once with the node or animation it met first. */
    std::string Notes;
    /* One line per mesh and per instance with the bone it follows. */
    std::string Listing;
} ActorImportInfo;

/*
 * Reads Model and builds its actor; Scale multiplies every length.  On
 * failure answers null with one line (no line feed) in Error.
 */
ActorDef *ActorImport_Load(const char *Model, float Scale, ActorImportInfo *Info, char *Error,
                           size_t ErrorSize);

/*
 * Writes the actor to Out through a temporary file beside it that is
 * renamed into place only once everything reached the disk; on failure
 * nothing is left at Out (an older file there stays) and Error says why.
 */
int ActorImport_WriteFile(ActorDef *Def, const char *Out, char *Error, size_t ErrorSize);

/*
 * With Load 0 later imports leave every texture out and keep the
 * materials' colours (lantern-actor --no-textures); 1 (the default) reads
 * them, and a texture that cannot be read fails the import.
 */
void ActorImport_SetTextures(int Load);

#endif
