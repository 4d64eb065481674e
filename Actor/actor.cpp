/*
 * actor.cpp - actor definitions with their "ACTR" file, and instances:
 * posing, boxes, attachment and the cue queue.
 *
 * An instance placed in a world gets a puppet that draws it; drawing,
 * lighting and material operations are forwarded to it.
 */
#include "Actor/Actor.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/actor"

// Error codes for this file. Bad arguments and unknown bone names are logged as -1 instead, with
// the bone name or a short reason as the text.
#define ACTOR_ERR_MEMORY    110
#define ACTOR_ERR_MOTIONS   113
#define ACTOR_ERR_READ      114
#define ACTOR_ERR_WRITE     116

/* A cue whose blend amount is at most this is invisible; at least
   ACTOR_CUE_OPAQUE it hides every cue below it. */
#define ACTOR_CUE_INVISIBLE 0.0001f
#define ACTOR_CUE_OPAQUE    0.999f
// Size of the cue bone name cache, terminator included. A name that does not fit is still used but
// is never cached (see CueBone).
#define ACTOR_BONE_NAME_MAX 256

// A definition owns its body and every motion added to it; FreeDefinition destroys them all.
// Instances share the definition and never copy it.
struct ActorDef {
    Body           *Mesh;
    // MotionCount entries of Motions are filled; MotionCapacity is how many the allocation holds.
    int32_t         MotionCount;
    int32_t         MotionCapacity;
    Motion        **Motions;
    // The number of holders beyond the first. Actor_Create adds one, and each ActorDef_Destroy
    // removes one until the count is zero; the call after that frees the definition.
    int32_t         References;
    // Points at the definition itself while it is alive and is cleared when it is freed.
    // ActorDef_IsValid checks it.
    const ActorDef *Self;
};

// One posed copy of a definition. It holds its own pose, cue queue, boxes and, once placed in a
// world, a puppet that draws it.
struct Actor {
    // Extra holders added by Actor_AddRef. Actor_Destroy only takes one away while this is above
    // zero.
    int32_t   References;
    Puppet   *Drawer;           /* made when placed in a world */
    World    *Home;             /* the world Drawer was made for */
    Pose     *Joints;
    int32_t   BlendingType;     /* 1 smooth, 0 linear */
    ActorDef *Def;
    // The cue queue: a motion whose sub-motions are the cued motions, newest at the highest index.
    // Their time offsets shift back by each step.
    Motion   *Cues;
    // Kept relative to ExtBone's world position; MovedBox adds that position back when the box is
    // read.
    Box3      ExtBox;
    int32_t   ExtBone;
    // -1 means the root, as for ExtBone and HintBone, because BoneIndex maps a null name to -1.
    int32_t   CueBone;
    char      CueBoneName[ACTOR_BONE_NAME_MAX];
    int32_t   CueBoneNamed;     /* CueBoneName holds the name CueBone was found for */
    void     *UserData;
    Box3      HintBox;
    int32_t   HintBone;
    int32_t   HintEnabled;
};

// Raised by each create and lowered by each free, so Actor_GetLiveCounts shows objects that were
// never destroyed.
static int32_t LiveDefinitions;
static int32_t LiveInstances;

void Actor_GetLiveCounts(int32_t *Definitions, int32_t *Instances)
{
    if (Definitions)
        *Definitions = LiveDefinitions;
    if (Instances)
        *Instances = LiveInstances;
}

/* ---------------------------------------------------------------- definitions */

ActorDef *ActorDef_Create(void)
{
    // The allocation is zero-filled, so a new definition has no body, no motions and no extra
    // references.
    ActorDef *Def = (ActorDef *)Ram_AllocateClear(sizeof(ActorDef));

    if (!Def) {
        ERRORLOG_ADD(ACTOR_ERR_MEMORY, nullptr);
        return nullptr;
    }
    Def->Self = Def;
    LiveDefinitions++;
    return Def;
}

int ActorDef_IsValid(const ActorDef *Def)
{
    return Def && Def->Self == Def;
}

static void FreeDefinition(ActorDef *Def)
{
    Body_Destroy(&Def->Mesh);
    for (int32_t I = 0; I < Def->MotionCount; I++)
        Motion_Destroy(&Def->Motions[I]);
    Ram_Free(Def->Motions);
    Def->Self = nullptr;
    Ram_Free(Def);
    LiveDefinitions--;
}

int ActorDef_Destroy(ActorDef **Place)
{
    ActorDef *Def = Place ? *Place : nullptr;

    // Null, freed or never-created pointers are ignored and the caller's variable is left alone.
    if (!ActorDef_IsValid(Def))
        return 0;
    *Place = nullptr;
    if (Def->References > 0) {
        Def->References--;
        return 0;
    }
    FreeDefinition(Def);
    return 1;
}

int ActorDef_SetBody(ActorDef *Def, Body *B)
{
    // Instances built their joints from the current body, so the body cannot change while any
    // reference is held.
    if (!ActorDef_IsValid(Def) || Def->References > 0) {
        ERRORLOG_ADD(-1, "body in use");
        return 0;
    }
    // Setting the same body again keeps it. Any other value, null included, destroys the old body
    // first.
    if (Def->Mesh != B)
        Body_Destroy(&Def->Mesh);
    Def->Mesh = B;
    return 1;
}

Body *ActorDef_GetBody(const ActorDef *Def)
{
    return ActorDef_IsValid(Def) ? Def->Mesh : nullptr;
}

int ActorDef_AddMotion(ActorDef *Def, Motion *M, int32_t *Index)
{
    Motion **Grown;

    if (!ActorDef_IsValid(Def) || !Motion_IsValid(M)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // A definition holds at most ACTOR_MOTION_MAX motions. The reader checks the same limit on the
    // count stored in a file.
    if (Def->MotionCount >= ACTOR_MOTION_MAX) {
        ERRORLOG_ADD(ACTOR_ERR_MOTIONS, nullptr);
        return 0;
    }
    /* Doubling keeps a definition of many motions from copying them all at every one. */
    if (Def->MotionCount == Def->MotionCapacity) {
        // Capacity grows 0 → 8 → 16 → 32. Adding the ninth motion, for example, finds a count of 8
        // equal to a capacity of 8 and reallocates for 16.
        int32_t Capacity = Def->MotionCapacity < 8 ? 8 : Def->MotionCapacity * 2;
        Grown            = (Motion **)Ram_Reallocate(Def->Motions, (size_t)Capacity * sizeof(Motion *));
        // On failure the old array and count are kept and M stays with the caller.
        if (!Grown) {
            ERRORLOG_ADD(ACTOR_ERR_MEMORY, nullptr);
            return 0;
        }
        Def->Motions        = Grown;
        Def->MotionCapacity = Capacity;
    }
    // From here the definition owns M. Its index is its position, which stays fixed because
    // motions are never removed.
    Def->Motions[Def->MotionCount] = M;
    if (Index)
        *Index = Def->MotionCount;
    Def->MotionCount++;
    return 1;
}

int32_t ActorDef_GetMotionCount(const ActorDef *Def)
{
    return ActorDef_IsValid(Def) ? Def->MotionCount : 0;
}

Motion *ActorDef_GetMotionByIndex(const ActorDef *Def, int32_t Index)
{
    return ActorDef_IsValid(Def) && Index >= 0 && Index < Def->MotionCount ? Def->Motions[Index] : nullptr;
}

const char *ActorDef_GetMotionName(const ActorDef *Def, int32_t Index)
{
    Motion *M = ActorDef_GetMotionByIndex(Def, Index);
    return M ? Motion_GetName(M) : nullptr;
}

Motion *ActorDef_GetMotionByName(const ActorDef *Def, const char *Name)
{
    if (!ActorDef_IsValid(Def) || !Name)
        return nullptr;
    // A linear search. The first motion with the name wins, and motions without a name are
    // skipped.
    for (int32_t I = 0; I < Def->MotionCount; I++) {
        const char *Own = Motion_GetName(Def->Motions[I]);
        if (Own && strcmp(Own, Name) == 0)
            return Def->Motions[I];
    }
    return nullptr;
}

int ActorDef_HasBoneNamed(const ActorDef *Def, const char *Name)
{
    return ActorDef_IsValid(Def) && Body_GetBoneByName(Def->Mesh, Name, nullptr, nullptr, nullptr);
}

/* ---------------------------------------------------------------- the actor file */

static int WriteWords(VFSFile *File, const int32_t *Words, int32_t Count)
{
    // Words go out in memory byte order, four bytes each, matching the twelve-byte read in
    // ReadHeader.
    return VFS_Write(File, Words, Count * 4);
}

static int WriteHeader(ActorDef *Def, VFSFile *System)
{
    VFSFile *Header = VFS_Open(System, "Header", VFS_MODE_CREATE);
    // The header holds the "ACTR" tag followed by three words: the version, 1 when a body follows,
    // and the motion count.
    int32_t  Words[3] = { ACTOR_VERSION, Def->Mesh ? 1 : 0, Def->MotionCount };
    int      Ok       = Header && VFS_Write(Header, "ACTR", 4) && WriteWords(Header, Words, 3);

    // A failed close counts as a failed write, since buffered data may not have reached the file.
    if (Header && !VFS_Close(Header))
        Ok = 0;
    return Ok;
}

static int WriteBody(ActorDef *Def, VFSFile *System)
{
    VFSFile *File;
    int      Ok;

    // Without a body no "Body" entry is written. The header flag tells the reader not to look for
    // one.
    if (!Def->Mesh)
        return 1;
    File = VFS_Open(System, "Body", VFS_MODE_CREATE);
    Ok   = File && Body_Write(Def->Mesh, File);
    if (File && !VFS_Close(File))
        Ok = 0;
    return Ok;
}

static int WriteMotions(ActorDef *Def, VFSFile *System)
{
    VFSFile *Dir = VFS_Open(System, "Motions", VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    int      Ok  = Dir != nullptr;

    // Motions are stored as entries named by their decimal index ("0", "1", ...). Reading them
    // back in order gives each motion its index again. The loop stops at the first failure, but
    // the directory is still closed.
    for (int32_t I = 0; Ok && I < Def->MotionCount; I++) {
        char Name[16];
        snprintf(Name, sizeof(Name), "%d", (int)I);
        VFSFile *File = VFS_Open(Dir, Name, VFS_MODE_CREATE);
        Ok            = File && Motion_WriteBinary(Def->Motions[I], File);
        if (File && !VFS_Close(File))
            Ok = 0;
    }
    if (Dir && !VFS_Close(Dir))
        Ok = 0;
    return Ok;
}

int ActorDef_Write(ActorDef *Def, VFSFile *File)
{
    VFSFile *System;
    int      Ok;

    if (!ActorDef_IsValid(Def) || !File) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    System = VFS_OpenSystem(File, VFS_TYPE_PACKED, nullptr, nullptr, VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    // The parts are written in order inside a packed file system laid over File, and the first
    // failure skips the rest.
    Ok     = System && WriteHeader(Def, System) && WriteBody(Def, System) && WriteMotions(Def, System);
    if (System && !VFS_Close(System))
        Ok = 0;
    if (!Ok)
        ERRORLOG_ADD(ACTOR_ERR_WRITE, nullptr);
    return Ok;
}

static int ReadHeader(VFSFile *System, int32_t *HasBody, int32_t *MotionCount)
{
    VFSFile *Header = VFS_Open(System, "Header", VFS_MODE_READ);
    char     Tag[4];
    int32_t  Words[3];
    int      Ok;

    // The header is accepted only with the right tag and version and a motion count from 0 to
    // ACTOR_MOTION_MAX. Any nonzero second word means a body is stored.
    Ok = Header && VFS_Read(Header, Tag, 4) && memcmp(Tag, "ACTR", 4) == 0 && VFS_Read(Header, Words, 12) &&
         Words[0] == ACTOR_VERSION && Words[2] >= 0 && Words[2] <= ACTOR_MOTION_MAX;
    // Close results are not checked when reading; only the data read decides success.
    if (Header)
        VFS_Close(Header);
    if (Ok) {
        *HasBody     = Words[1];
        *MotionCount = Words[2];
    }
    return Ok;
}

static int ReadBody(ActorDef *Def, VFSFile *System)
{
    VFSFile *File = VFS_Open(System, "Body", VFS_MODE_READ);
    Body    *B    = File ? Body_Read(File) : nullptr;

    if (File)
        VFS_Close(File);
    if (!B)
        return 0;
    Def->Mesh = B;
    return 1;
}

static int ReadMotions(ActorDef *Def, VFSFile *System, int32_t Count)
{
    VFSFile *Dir = VFS_Open(System, "Motions", VFS_MODE_READ | VFS_MODE_DIRECTORY);
    int      Ok  = Dir != nullptr;

    for (int32_t I = 0; Ok && I < Count; I++) {
        char Name[16];
        snprintf(Name, sizeof(Name), "%d", (int)I);
        VFSFile *File = VFS_Open(Dir, Name, VFS_MODE_READ);
        Motion  *M    = File ? Motion_Read(File) : nullptr;
        if (File)
            VFS_Close(File);
        Ok = M && ActorDef_AddMotion(Def, M, nullptr);
        // A motion the definition refused is not owned by it, so it is destroyed here.
        if (M && !Ok)
            Motion_Destroy(&M);
    }
    if (Dir)
        VFS_Close(Dir);
    return Ok;
}

ActorDef *ActorDef_Read(VFSFile *File)
{
    VFSFile  *System;
    ActorDef *Def     = nullptr;
    int32_t   HasBody = 0, Count = 0;
    int       Ok;

    if (!File) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    System = VFS_OpenSystem(File, VFS_TYPE_PACKED, nullptr, nullptr, VFS_MODE_READ | VFS_MODE_DIRECTORY);
    Ok     = System && ReadHeader(System, &HasBody, &Count);
    // If the definition cannot be allocated, ActorDef_Create has already logged the memory error,
    // and no read error is added.
    if (Ok && !(Def = ActorDef_Create())) {
        if (System)
            VFS_Close(System);
        return nullptr;
    }
    // The body is read only when the header says there is one. Motions are read even when the
    // count is zero, so the "Motions" directory must exist.
    Ok = Ok && (!HasBody || ReadBody(Def, System)) && ReadMotions(Def, System, Count);
    if (System)
        VFS_Close(System);
    if (!Ok) {
        // FreeDefinition is used rather than ActorDef_Destroy because no one else holds the
        // definition yet. It also releases whatever body and motions were read before the failure.
        if (Def)
            FreeDefinition(Def);
        ERRORLOG_ADD(ACTOR_ERR_READ, nullptr);
        return nullptr;
    }
    return Def;
}

/* ---------------------------------------------------------------- instances */

static void FreeInstance(Actor *A)
{
    // This does not release the definition; its callers decide that. Actor_Create can call it
    // before a reference is taken.
    Puppet_Destroy(&A->Drawer);
    Pose_Destroy(&A->Joints);
    Motion_Destroy(&A->Cues);
    Ram_Free(A);
    LiveInstances--;
}

static int AddJoints(Actor *A, Body *B)
{
    for (int32_t I = 0; I < Body_GetBoneCount(B); I++) {
        const char *Name;
        Transform   Attachment;
        int32_t     Parent;
        Body_GetBone(B, I, &Name, &Attachment, &Parent);
        if (!Pose_AddJoint(A->Joints, Parent, Name, &Attachment, nullptr))
            return 0;
    }
    return 1;
}

Actor *Actor_Create(ActorDef *Def)
{
    Actor *A;

    // An instance needs a body to build its joints from.
    if (!ActorDef_IsValid(Def) || !Def->Mesh) {
        ERRORLOG_ADD(-1, "no body");
        return nullptr;
    }
    A = (Actor *)Ram_AllocateClear(sizeof(Actor));
    if (!A) {
        ERRORLOG_ADD(ACTOR_ERR_MEMORY, nullptr);
        return nullptr;
    }
    // The count is raised before the parts are made so that FreeInstance, which lowers it,
    // balances on every failure path.
    LiveInstances++;
    A->Joints = Pose_Create();
    A->Cues = A->Joints ? Motion_Create(1) : nullptr;
    if (!A->Cues || !AddJoints(A, Def->Mesh)) {
        FreeInstance(A);
        ERRORLOG_ADD(ACTOR_ERR_MEMORY, nullptr);
        return nullptr;
    }
    // -1 selects the root for the extent box, cue bone and hint box until they are set.
    A->ExtBone      = -1;
    A->CueBone      = -1;
    A->HintBone     = -1;
    // Blending starts smooth; Actor_SetBlendingType switches it.
    A->BlendingType = 1;
    A->Def          = Def;
    // The definition is referenced only once the instance is complete, so the failure paths above
    // have nothing to release.
    Def->References++;
    return A;
}

void Actor_AddRef(Actor *A)
{
    if (A)
        A->References++;
}

int Actor_Destroy(Actor **Place)
{
    Actor *A = Place ? *Place : nullptr;

    if (!A)
        return 0;
    *Place = nullptr;
    if (A->References > 0) {
        A->References--;
        return 0;
    }
    // Releases the reference taken in Actor_Create. The definition is freed here only if no other
    // holder remains.
    ActorDef_Destroy(&A->Def);
    FreeInstance(A);
    return 1;
}

int Actor_DestroyWithDefinition(Actor **Place)
{
    Actor *A = Place ? *Place : nullptr;

    if (!A)
        return 0;
    *Place = nullptr;
    // The definition is freed outright, whatever its own reference count, and this instance's own
    // reference count is ignored too.
    if (ActorDef_IsValid(A->Def))
        FreeDefinition(A->Def);
    FreeInstance(A);
    return 1;
}

ActorDef *Actor_GetDefinition(const Actor *A)
{
    return A ? A->Def : nullptr;
}

Pose *Actor_GetPose(const Actor *A)
{
    return A ? A->Joints : nullptr;
}

void Actor_SetBlendingType(Actor *A, int Smooth)
{
    if (A)
        A->BlendingType = Smooth ? 1 : 0;
}

void *Actor_GetUserData(const Actor *A)
{
    return A ? A->UserData : nullptr;
}

void Actor_SetUserData(Actor *A, void *Data)
{
    if (A)
        A->UserData = Data;
}

/* A null name is the root (-1); an unknown one is reported. */
static int BoneIndex(const Actor *A, const char *Name, int32_t *Index)
{
    if (!Name) {
        *Index = -1;
        return 1;
    }
    if (!Pose_FindJoint(A->Joints, Name, Index)) {
        ERRORLOG_ADD(-1, Name);
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- posing */

int Actor_ClearPose(Actor *A, const Transform *X)
{
    if (!A)
        return 0;
    Pose_ClearMotion(A->Joints);
    // The root transform is applied only when Pose_GetMaster reports no master for the pose.
    if (X && !Pose_GetMaster(A->Joints))
        Pose_SetRootTransform(A->Joints, X);
    return 1;
}

int Actor_SetPose(Actor *A, Motion *M, float Time, const Transform *X)
{
    if (!A || !Pose_SetMotion(A->Joints, M, Time, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_BlendPose(Actor *A, Motion *M, float Time, const Transform *X, float Amount)
{
    // Passes the instance's blending type: 1 for smooth, 0 for linear.
    if (!A || !Pose_BlendMotion(A->Joints, M, Time, X, Amount, A->BlendingType)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_GetBoneTransformByIndex(Actor *A, int32_t Bone, Transform *X)
{
    if (!A || !Pose_GetJointTransform(A->Joints, Bone, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_GetBoneTransform(Actor *A, const char *Bone, Transform *X)
{
    int32_t Index;

    if (!A || !BoneIndex(A, Bone, &Index) || !Pose_GetJointTransform(A->Joints, Index, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_GetBoneAttachment(Actor *A, const char *Bone, Transform *X)
{
    int32_t Index;

    if (!A || !BoneIndex(A, Bone, &Index) || !Pose_GetJointAttachment(A->Joints, Index, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_SetBoneAttachment(Actor *A, const char *Bone, const Transform *X)
{
    int32_t Index;

    if (!A || !BoneIndex(A, Bone, &Index) || !Pose_SetJointAttachment(A->Joints, Index, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- boxes */

/* The oriented box of bone Index; 0 (quietly) when the bone has none. */
static int OrientedBox(Actor *A, int32_t Index, Vec3 *Corner, Vec3 Edges[3])
{
    Vec3      Min, Max, Scale;
    Transform World;

    // Bones without a bounding box give 0 without logging. The dynamic box relies on this to skip
    // them.
    if (!Body_GetBoneBoundingBox(A->Def->Mesh, Index, &Min, &Max) || !Pose_GetJointTransform(A->Joints, Index, &World))
        return 0;
    Pose_GetScale(A->Joints, &Scale);
    // The bone box is scaled component by component by the pose scale before it is placed. For
    // example, Min (-1,0,-1) and Max (1,2,1) at scale 2 become (-2,0,-2) and (2,4,2).
    Vec3_Set(&Min, Min.X * Scale.X, Min.Y * Scale.Y, Min.Z * Scale.Z);
    Vec3_Set(&Max, Max.X * Scale.X, Max.Y * Scale.Y, Max.Z * Scale.Z);
    Transform_Point(&World, &Min, Corner);
    // Each edge is the scaled box's extent along one local axis, turned by the joint's rotation.
    // For the example above, edge 0 is (4,0,0) before rotation.
    for (int K = 0; K < 3; K++) {
        Vec3 Edge = { 0.0f, 0.0f, 0.0f };
        (&Edge.X)[K] = (&Max.X)[K] - (&Min.X)[K];
        Transform_Rotate(&World, &Edge, &Edges[K]);
    }
    return 1;
}

static void EncloseOriented(const Vec3 *Corner, const Vec3 Edges[3], Box3 *Box)
{
    Box3_SetToPoint(Box, Corner);
    // Bits 1 to 7 choose which edges to add to the corner; bit K stands for edge K. Bits 5 (binary
    // 101), for example, gives corner + edge 0 + edge 2. Bits 0, the corner itself, is covered by
    // SetToPoint.
    for (int Bits = 1; Bits < 8; Bits++) {
        Vec3 P = *Corner;
        for (int K = 0; K < 3; K++)
            if (Bits & (1 << K))
                Vec3_Add(&P, &Edges[K], &P);
        Box3_Enclose(Box, &P);
    }
}

int Actor_GetBoneBoundingBox(Actor *A, const char *Bone, Vec3 *Corner, Vec3 *DX, Vec3 *DY, Vec3 *DZ)
{
    int32_t Index;
    Vec3    C, Edges[3];

    if (!A || !BoneIndex(A, Bone, &Index) || !OrientedBox(A, Index, &C, Edges)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    if (Corner)
        *Corner = C;
    if (DX)
        *DX = Edges[0];
    if (DY)
        *DY = Edges[1];
    if (DZ)
        *DZ = Edges[2];
    return 1;
}

int Actor_GetBoneExtBox(Actor *A, const char *Bone, Box3 *Box)
{
    int32_t Index;
    Vec3    C, Edges[3];

    if (!A || !Box || !BoneIndex(A, Bone, &Index) || !OrientedBox(A, Index, &C, Edges)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // The result is the axis-aligned world box around the bone's oriented box, so it grows when
    // the bone is rotated.
    EncloseOriented(&C, Edges, Box);
    return 1;
}

int Actor_GetDynamicExtBox(Actor *A, Box3 *Box)
{
    int  Found = 0;
    Vec3 C, Edges[3];
    Box3 One;

    if (!A || !Box) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // The box is the union over every joint whose bone has a box; bones without one are left out.
    for (int32_t I = 0; I < Pose_GetJointCount(A->Joints); I++) {
        if (!OrientedBox(A, I, &C, Edges))
            continue;
        EncloseOriented(&C, Edges, &One);
        // Found lets the first bone box start the result instead of joining the caller's
        // uninitialised Box.
        if (Found)
            Box3_Union(Box, &One, Box);
        else
            *Box = One;
        Found = 1;
    }
    if (!Found)
        ERRORLOG_ADD(-1, "no bone box");
    return Found;
}

/* Box moved by the world position of Bone (translation only). */
static int MovedBox(Actor *A, const Box3 *Stored, int32_t Bone, Box3 *Box)
{
    Transform World;

    if (!Pose_GetJointTransform(A->Joints, Bone, &World))
        return 0;
    *Box = *Stored;
    // Only the bone's world position is added, so the stored box does not turn or scale with the
    // bone.
    Box3_Translate(Box, World.T.X, World.T.Y, World.T.Z);
    return 1;
}

int Actor_SetExtBox(Actor *A, const Box3 *Box, const char *Bone)
{
    int32_t Index;

    if (!A || !Box || !BoneIndex(A, Bone, &Index)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    A->ExtBox  = *Box;
    A->ExtBone = Index;
    return 1;
}

int Actor_GetExtBox(Actor *A, Box3 *Box)
{
    // Unlike the setters, a failure here is not logged.
    return A && Box && MovedBox(A, &A->ExtBox, A->ExtBone, Box);
}

int Actor_SetRenderHintBox(Actor *A, const Box3 *Box, const char *Bone)
{
    int32_t Index;

    if (!A || !Box || !BoneIndex(A, Bone, &Index)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    A->HintBox     = *Box;
    A->HintBone    = Index;
    // An all-zero box turns the hint off. Actor_Render then passes no box and the puppet cannot
    // skip the actor.
    A->HintEnabled = Box->Min.X != 0.0f || Box->Min.Y != 0.0f || Box->Min.Z != 0.0f || Box->Max.X != 0.0f ||
                     Box->Max.Y != 0.0f || Box->Max.Z != 0.0f;
    return 1;
}

int Actor_GetRenderHintBox(Actor *A, Box3 *Box, int *Enabled)
{
    if (!A || !Box || !MovedBox(A, &A->HintBox, A->HintBone, Box))
        return 0;
    if (Enabled)
        *Enabled = A->HintEnabled;
    return 1;
}

/* ---------------------------------------------------------------- attachment and scale */

int Actor_Attach(Actor *Slave, const char *SlaveBone, Actor *Master, const char *MasterBone, const Transform *X)
{
    int32_t S, M;

    // A null bone name on either side means that actor's root.
    if (!Slave || !Master || !BoneIndex(Slave, SlaveBone, &S) || !BoneIndex(Master, MasterBone, &M) ||
        !Pose_Attach(Slave->Joints, S, Master->Joints, M, X)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

int Actor_Detach(Actor *A)
{
    if (!A)
        return 0;
    Pose_Detach(A->Joints);
    return 1;
}

int Actor_SetScale(Actor *A, float SX, float SY, float SZ)
{
    Vec3 Scale = { SX, SY, SZ };
    // The scale also feeds every bone box, through Pose_GetScale in OrientedBox.
    return A && Pose_SetScale(A->Joints, &Scale);
}

/* ---------------------------------------------------------------- cues */

int32_t Actor_CueMotion(Actor *A, Motion *M, float TimeScale, float TimeIntoMotion, float BlendTime, float BlendFrom,
                        float BlendTo, const Transform *X)
{
    int32_t Index;

    if (!A) {
        ERRORLOG_ADD(-1, nullptr);
        return -1;
    }
    // A zero blend time gives a blend that is BlendTo all along. Its two blend keys are one unit
    // apart and both hold BlendTo.
    if (BlendTime == 0.0f) {
        BlendTime = 1.0f;
        BlendFrom = BlendTo;
    }
    // The cue starts with time offset -TimeIntoMotion. The blend goes from BlendFrom at
    // TimeIntoMotion to BlendTo at TimeIntoMotion + BlendTime. For example, TimeIntoMotion 0.5 and
    // BlendTime 0.25 put the blend keys at 0.5 and 0.75.
    if (!Motion_AddSubMotion(A->Cues, M, TimeScale, -TimeIntoMotion, TimeIntoMotion, BlendFrom,
                             TimeIntoMotion + BlendTime, BlendTo, X, &Index)) {
        ERRORLOG_ADD(-1, "cue refused");
        return -1;
    }
    // The index is the cue's current position in the queue; dropping older cues lowers it.
    return Index;
}

int Actor_RemoveLastCue(Actor *A)
{
    int32_t Count = A ? Motion_GetSubMotionCount(A->Cues) : 0;
    return Count > 0 && Motion_RemoveSubMotion(A->Cues, Count - 1);
}

int32_t Actor_GetCueCount(const Actor *A)
{
    return A ? Motion_GetSubMotionCount(A->Cues) : 0;
}

int Actor_NudgeCues(Actor *A, const Transform *X)
{
    if (!A || !X)
        return 0;
    for (int32_t I = Motion_GetSubMotionCount(A->Cues) - 1; I >= 0; I--) {
        Transform Base;
        if (!Motion_GetBaseTransform(A->Cues, I, &Base))
            continue;
        // X is applied in front of each base transform. Orthonormalizing keeps rounding from
        // piling up when cues are nudged every frame.
        Transform_Multiply(X, &Base, &Base);
        Transform_Orthonormalize(&Base);
        Motion_SetBaseTransform(A->Cues, I, &Base);
    }
    return 1;
}

/* Whether cue motion Sub drives joint I of the pose. */
static int DrivesJoint(Actor *A, Motion *Sub, int ByIndex, int32_t I)
{
    Quat Q;
    Vec3 V;

    // A leaf drives a joint when it has a path for it: by position when matched by index, by the
    // joint's name otherwise. Any other motion drives the joint when sampling it at time 0
    // succeeds.
    if (Motion_GetKind(Sub) == MOTION_LEAF)
        return ByIndex ? I < Motion_GetPathCount(Sub)
                       : Motion_GetPathByName(Sub, Pose_GetJointName(A->Joints, I)) != nullptr;
    return ByIndex ? Motion_SampleByIndex(Sub, I, 0.0f, &Q, &V)
                   : Motion_SampleByName(Sub, Pose_GetJointName(A->Joints, I), 0.0f, &Q, &V);
}

/* Marks the unmarked joints the cue drives when it is opaque; how many there were. */
static int32_t OfferToPose(Actor *A, Motion *Sub, int Opaque)
{
    int     ByIndex = Pose_MatchesMotion(A->Joints, Sub);
    int32_t Reached = 0;

    // A motion that neither matches the pose nor keeps its path names cannot be mapped onto
    // joints. It counts as reaching none, so DropCues removes it.
    if (!ByIndex && !Motion_GetMaintainNames(Sub))
        return 0;
    for (int32_t I = 0; I < Pose_GetJointCount(A->Joints); I++) {
        if (Pose_IsReached(A->Joints, I) || !DrivesJoint(A, Sub, ByIndex, I))
            continue;
        Reached++;
        // Only opaque cues mark joints. A translucent cue still counts the joints it reaches but
        // leaves them open to the older cues beneath it.
        if (Opaque)
            Pose_SetReached(A->Joints, I);
    }
    return Reached;
}

static int FadedOut(Actor *A, int32_t I, float Offset)
{
    Path     *Blend = Motion_GetBlendPath(A->Cues, I);
    int32_t   Keys  = Blend ? Path_GetKeyframeCount(Blend, PATH_TRANSLATION) : 0;
    float     Last;
    Transform X;

    // A cue with no blend keys counts as finished fading.
    if (Keys == 0)
        return 1;
    Path_GetKeyframe(Blend, Keys - 1, PATH_TRANSLATION, &Last, &X);
    // -Offset is the cue's current time. The fade is over once that time reaches the last blend
    // key. For example, offset -0.8 against a last key at 0.75 gives 1. Written with "not greater"
    // so that a NaN also counts as over.
    return !(Last > -Offset);
}

static void DropCues(Actor *A, float Step)
{
    // Marks from the previous step are cleared so each step decides coverage afresh.
    Pose_ClearReached(A->Joints);
    for (int32_t I = Motion_GetSubMotionCount(A->Cues) - 1; I >= 0; I--) {
        float Offset = Motion_GetTimeOffset(A->Cues, I) - Step;
        Motion_SetTimeOffset(A->Cues, I, Offset);
        float Amount = Motion_GetBlendAmount(A->Cues, I, 0.0f);
        // An invisible cue is dropped only once its blend has passed its last key. A cue that
        // fades in from 0 is kept until it starts.
        int   Drop   = Amount <= ACTOR_CUE_INVISIBLE && FadedOut(A, I, Offset);
        if (!Drop)
            Drop = OfferToPose(A, Motion_GetSubMotion(A->Cues, I), Amount >= ACTOR_CUE_OPAQUE) == 0;
        if (Drop)
            Motion_RemoveSubMotion(A->Cues, I);
    }
}

/* The cue bone for Name, looked up only when the name changed. */
static int CueBone(Actor *A, const char *Name)
{
    int32_t Index;

    if (!Name) {
        A->CueBone      = -1;
        A->CueBoneNamed = 0;
        return 1;
    }
    if (A->CueBoneNamed && strcmp(A->CueBoneName, Name) == 0)
        return 1;
    if (!BoneIndex(A, Name, &Index))
        return 0;
    A->CueBone = Index;
    snprintf(A->CueBoneName, sizeof(A->CueBoneName), "%s", Name);
    // A name of 256 or more characters is truncated in the cache and flagged as not cached, so it
    // is looked up again on every call.
    A->CueBoneNamed = strlen(Name) < sizeof(A->CueBoneName);
    return 1;
}

int Actor_StepCues(Actor *A, float Step)
{
    if (!A)
        return 0;
    DropCues(A, Step);
    // The cues are sampled at time 0 because their offsets already carry the step.
    Pose_SetMotion(A->Joints, A->Cues, 0.0f, nullptr);
    // Events from -Step to 0 are the ones passed during this step; Actor_GetNextCueEvent reads
    // them.
    Motion_SetupEventIterator(A->Cues, -Step, 0.0f);
    return 1;
}

int Actor_StepCuesForBone(Actor *A, const char *Bone, float Step)
{
    if (!A || !CueBone(A, Bone)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    DropCues(A, Step);
    Pose_SetMotionForJoint(A->Joints, A->CueBone, A->Cues, 0.0f, nullptr);
    Motion_SetupEventIterator(A->Cues, -Step, 0.0f);
    return 1;
}

int Actor_TestStepCues(Actor *A, float Time)
{
    // Samples the queue at Time without moving the offsets or dropping cues, so the queue is
    // unchanged.
    return A && Pose_SetMotion(A->Joints, A->Cues, Time, nullptr);
}

int Actor_TestStepCuesForBone(Actor *A, const char *Bone, float Time)
{
    if (!A || !CueBone(A, Bone)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return Pose_SetMotionForJoint(A->Joints, A->CueBone, A->Cues, Time, nullptr);
}

int Actor_GetNextCueEvent(Actor *A, float *Time, const char **String)
{
    return A && Motion_GetNextEvent(A->Cues, Time, String);
}

/* ---------------------------------------------------------------- drawing */

/* The puppet of an instance placed in a world; reported when there is none. */
static Puppet *Drawer(const Actor *A)
{
    if (A && A->Drawer)
        return A->Drawer;
    ERRORLOG_ADD(-1, "not in a world");
    return nullptr;
}

/* The boxes of the bones in the current pose become the body's overall
   box and, relative to the root, the instance's extent box: a placed
   actor collides by where its bones are. */
static int DefaultExtents(Actor *A)
{
    Box3      Box;
    Transform Root;

    // The box needs at least one bone with a bounding box in the current pose.
    if (!Actor_GetDynamicExtBox(A, &Box) || !Pose_GetJointTransform(A->Joints, -1, &Root))
        return 0;
    // The box is stored as the root box of the definition's body, which all instances of the
    // definition share.
    Body_SetBoneBoundingBox(A->Def->Mesh, -1, &Box.Min, &Box.Max);
    // Made relative to the root so that MovedBox, with ExtBone -1, adds the root position back.
    Box3_Translate(&Box, -Root.T.X, -Root.T.Y, -Root.T.Z);
    A->ExtBox  = Box;
    A->ExtBone = -1;
    return 1;
}

int Actor_AttachToWorld(Actor *A, World *W)
{
    if (!A || !W) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // Any earlier puppet is destroyed and Home cleared first, so a failed creation leaves the
    // actor in no world.
    Puppet_Destroy(&A->Drawer);
    A->Home   = nullptr;
    A->Drawer = Puppet_Create(A->Def->Mesh, W);
    if (!A->Drawer) {
        ERRORLOG_ADD(ACTOR_ERR_PUPPET, nullptr);
        return 0;
    }
    A->Home = W;
    // On this failure the puppet stays in place even though 0 is returned.
    if (!DefaultExtents(A)) {
        ERRORLOG_ADD(-1, "no extents");
        return 0;
    }
    return 1;
}

void Actor_LeaveWorld(Actor *A, World *W)
{
    // Only the world the actor was placed in releases its puppet.
    if (A && W && A->Home == W) {
        Puppet_Destroy(&A->Drawer);
        A->Home = nullptr;
    }
}

int Actor_Render(Actor *A, Engine *E, World *W, Camera *C)
{
    Puppet *P = Drawer(A);
    Box3    Hint;
    int     Enabled = 0;

    if (!P)
        return 0;
    // The hint box is used only when enabled and readable; otherwise the puppet gets no box.
    if (A->HintEnabled && !Actor_GetRenderHintBox(A, &Hint, &Enabled))
        Enabled = 0;
    if (!Puppet_Render(P, A->Joints, E, W, C, Enabled ? &Hint : nullptr)) {
        ERRORLOG_ADD(ACTOR_ERR_RENDER, nullptr);
        return 0;
    }
    return 1;
}

int Actor_RenderThroughFrustum(Actor *A, Engine *E, World *W, Camera *C, const Frustum *F)
{
    Puppet *P = Drawer(A);
    Box3    Box;

    // The box is rebuilt from the current pose on every call, so an actor with no bone boxes
    // cannot be drawn this way.
    if (!P || !Actor_GetDynamicExtBox(A, &Box))
        return 0;
    if (!Puppet_RenderThroughFrustum(P, A->Joints, E, W, C, F, &Box)) {
        ERRORLOG_ADD(ACTOR_ERR_RENDER, nullptr);
        return 0;
    }
    return 1;
}

int32_t Actor_GetMaterialCount(const Actor *A)
{
    Puppet *P = Drawer(A);
    return P ? Puppet_GetMaterialCount(P) : 0;
}

int Actor_GetMaterial(const Actor *A, int32_t Index, Bitmap **Bmp, float *Red, float *Green, float *Blue)
{
    Puppet *P = Drawer(A);
    // The material name is not asked for.
    return P && Puppet_GetMaterial(P, Index, nullptr, Bmp, Red, Green, Blue);
}

int Actor_SetMaterial(Actor *A, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue)
{
    Puppet *P = Drawer(A);
    return P && Puppet_SetMaterial(P, Index, Bmp, Red, Green, Blue);
}

int Actor_SetLightingOptions(Actor *A, int UseFill, const Vec3 *FillNormal, float FillRed, float FillGreen,
                             float FillBlue, float AmbientRed, float AmbientGreen, float AmbientBlue,
                             int AmbientFromFloor, int32_t MaxDynamicLights, const char *LightingBone,
                             int PerBoneLighting)
{
    Puppet *P = Drawer(A);
    int32_t Bone;

    // A null bone name lights at the root (-1). An unknown name fails before the puppet is
    // changed.
    return P && BoneIndex(A, LightingBone, &Bone) &&
           Puppet_SetLightingOptions(P, UseFill, FillNormal, FillRed, FillGreen, FillBlue, AmbientRed,
                                     AmbientGreen, AmbientBlue, AmbientFromFloor, MaxDynamicLights, Bone,
                                     PerBoneLighting);
}

int Actor_GetLightingOptions(const Actor *A, int *UseFill, Vec3 *FillNormal, float *FillRed, float *FillGreen,
                             float *FillBlue, float *AmbientRed, float *AmbientGreen, float *AmbientBlue,
                             int *AmbientFromFloor, int32_t *MaxDynamicLights, const char **LightingBone,
                             int *PerBoneLighting)
{
    Puppet *P = Drawer(A);
    int32_t Bone;

    if (!P || !Puppet_GetLightingOptions(P, UseFill, FillNormal, FillRed, FillGreen, FillBlue, AmbientRed,
                                         AmbientGreen, AmbientBlue, AmbientFromFloor, MaxDynamicLights, &Bone,
                                         PerBoneLighting))
        return 0;
    if (LightingBone)
        *LightingBone = Bone < 0 ? nullptr : Pose_GetJointName(A->Joints, Bone);
    return 1;
}

int Actor_SetShadow(Actor *A, int Enabled, float Size, Bitmap *Bmp, const char *Bone)
{
    Puppet *P = Drawer(A);
    int32_t Index;

    // The bone name is turned into a joint index; null means the root.
    return P && BoneIndex(A, Bone, &Index) && Puppet_SetShadow(P, Enabled, Size, Bmp, Index);
}

int Actor_SetStaticLightingOptions(Actor *A, int UseStatic, int Trace, int32_t Reserved)
{
    Puppet *P = Drawer(A);
    return P && Puppet_SetStaticLightingOptions(P, UseStatic, Trace, Reserved);
}

int Actor_GetStaticLightingOptions(const Actor *A, int *UseStatic, int *Trace, int32_t *Reserved)
{
    Puppet *P = Drawer(A);
    return P && Puppet_GetStaticLightingOptions(P, UseStatic, Trace, Reserved);
}

int Actor_SetEnvironmentOptions(Actor *A, int Use, int Supercede, float Factor, float EnvFactor,
                                float MaterialFactor)
{
    Puppet *P = Drawer(A);
    return P && Puppet_SetEnvironmentOptions(P, Use, Supercede, Factor, EnvFactor, MaterialFactor);
}

int Actor_GetEnvironmentOptions(const Actor *A, int *Use, int *Supercede, float *Factor, float *EnvFactor,
                                float *MaterialFactor)
{
    Puppet *P = Drawer(A);
    return P && Puppet_GetEnvironmentOptions(P, Use, Supercede, Factor, EnvFactor, MaterialFactor);
}
