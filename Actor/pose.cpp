/*
 * pose.cpp - poses: joints, lazy world transforms, attachment to another
 * pose, and motions applied by index or by name.
 */
#include "Actor/Pose.h"

#include "Actor/StrBlock.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/pose"

// Scope value for every joint; -1 stands for the root joint, which lives outside the Joints array,
// and values from 0 up are joint indices.
#define POSE_ERR_CREATE     81
#define POSE_ERR_JOINT      82
#define POSE_SCOPE_ALL      (-2)

// One joint: its rest attachment, the motion applied on top of it, and the cached world rotation
// its children compose with.
typedef struct PoseJoint {
    int32_t   Parent;
    Transform Attachment;
    Quat      AttachmentRotation;
    // Set when the attachment rotation's X, Y and Z are all within POSE_IDENTITY_TOLERANCE,
    // letting Compose skip the attachment rotation multiply and point transform.
    int32_t   AttachmentIdentity;
    // The attachment translation before Pose_SetScale, kept so that each scaling starts from it
    // rather than from an already scaled value.
    Vec3      UnscaledTranslation;
    Quat      MotionRotation;
    Vec3      MotionTranslation;
    Quat      WorldRotation;
    // Set when the joint changed; in UpdateAll a parent's set flag also makes its children
    // recompose.
    int32_t   Changed;
    // A mark for callers, kept by the reached-mark functions and not read by any update.
    int32_t   Reached;
} PoseJoint;

struct Pose {
    int32_t   JointCount;
    PoseJoint *Joints;
    StrBlock  *Names;
    // Recomputed from the joint names each time a joint is added, and compared with a motion's
    // checksum to decide whether the motion is sampled by index.
    uint32_t   NameChecksum;
    Vec3       Scale;
    PoseJoint  Root;
    Transform  RootWorld;
    Pose      *Master;
    int32_t    SlaveBone;
    // Nonzero when the slave is attached by one of its joints rather than by its root.
    int32_t    SlaveNotRoot;
    int32_t    MasterBone;
    // The master's root world as last seen, used to notice that the master moved.
    Transform  MasterRootCopy;
    int32_t    Changed;
    // Which joints the next update recomputes: POSE_SCOPE_ALL, or a joint index whose chain of
    // ancestors alone is brought up to date.
    int32_t    Scope;
    XFArray   *Transforms;
    // Counts calls to Compose, so callers can see how much an update recomputed.
    int64_t    Computed;
};

static void ResetJoint(PoseJoint *J, int32_t Parent, const Transform *Attachment)
{
    // The memset leaves the motion translation zero; the rotations are then set to identity, which
    // an all-zero quaternion is not.
    memset(J, 0, sizeof(*J));
    J->Parent = Parent;
    Quat_SetIdentity(&J->MotionRotation);
    Quat_SetIdentity(&J->WorldRotation);
    if (Attachment)
        J->Attachment = *Attachment;
    else
        Transform_SetIdentity(&J->Attachment);
    Quat_SetIdentity(&J->AttachmentRotation);
    Quat_FromMatrix(&J->Attachment, &J->AttachmentRotation);
    J->AttachmentIdentity  = fabsf(J->AttachmentRotation.X) < POSE_IDENTITY_TOLERANCE &&
                            fabsf(J->AttachmentRotation.Y) < POSE_IDENTITY_TOLERANCE &&
                            fabsf(J->AttachmentRotation.Z) < POSE_IDENTITY_TOLERANCE;
    J->UnscaledTranslation = J->Attachment.T;
    // New or reset joints start changed so that the next update composes them.
    J->Changed             = 1;
}

Pose *Pose_Create(void)
{
    Pose *P = (Pose *)Ram_AllocateClear(sizeof(Pose));

    if (P) {
        P->Names      = StrBlock_Create();
        P->Transforms = XFArray_Create(0);
    }
    // On any failed allocation, whatever part was made is freed and nothing is returned.
    if (!P || !P->Names || !P->Transforms) {
        if (P) {
            StrBlock_Destroy(&P->Names);
            XFArray_Destroy(&P->Transforms);
        }
        Ram_Free(P);
        ERRORLOG_ADD(POSE_ERR_CREATE, nullptr);
        return nullptr;
    }
    ResetJoint(&P->Root, -1, nullptr);
    Transform_SetIdentity(&P->RootWorld);
    Vec3_Set(&P->Scale, 1.0f, 1.0f, 1.0f);
    P->SlaveBone  = -1;
    P->MasterBone = -1;
    // Changed starts set so that the first query composes the root and all joints.
    P->Changed    = 1;
    P->Scope      = POSE_SCOPE_ALL;
    return P;
}

void Pose_Destroy(Pose **Place)
{
    // Accepts a null Place or a null pose, and sets the caller's pointer to null after freeing.
    Pose *P = Place ? *Place : nullptr;

    if (!P)
        return;
    StrBlock_Destroy(&P->Names);
    XFArray_Destroy(&P->Transforms);
    Ram_Free(P->Joints);
    Ram_Free(P);
    *Place = nullptr;
}

static int ValidIndex(const Pose *P, int32_t Index)
{
    // -1 is valid and denotes the root joint.
    return P && Index >= -1 && Index < P->JointCount;
}

static PoseJoint *JointAt(Pose *P, int32_t Index)
{
    return Index < 0 ? &P->Root : &P->Joints[Index];
}

static const PoseJoint *ConstJointAt(const Pose *P, int32_t Index)
{
    return Index < 0 ? &P->Root : &P->Joints[Index];
}

static Transform *WorldAt(Pose *P, int32_t Index)
{
    return Index < 0 ? &P->RootWorld : &XFArray_GetElements(P->Transforms)[Index];
}

int Pose_AddJoint(Pose *P, int32_t Parent, const char *Name, const Transform *Attachment, int32_t *Index)
{
    PoseJoint *Grown;
    XFArray   *Transforms;
    int32_t    Count;

    // The parent must already exist, so every parent's index is below its children's; UpdateAll's
    // single forward pass depends on this.
    if (!P || Parent < -1 || Parent >= P->JointCount) {
        ERRORLOG_ADD(-1, Name);
        return 0;
    }
    Count = P->JointCount;
    Grown = (PoseJoint *)Ram_Reallocate(P->Joints, (size_t)(Count + 1) * sizeof(PoseJoint));
    if (!Grown) {
        ERRORLOG_ADD(POSE_ERR_JOINT, nullptr);
        return 0;
    }
    P->Joints  = Grown;
    // A transform array one larger replaces the old one, with the existing world transforms copied
    // so that they stay current.
    Transforms = XFArray_Create(Count + 1);
    if (!Transforms || !StrBlock_Append(&P->Names, Name ? Name : "")) {
        XFArray_Destroy(&Transforms);
        ERRORLOG_ADD(POSE_ERR_JOINT, nullptr);
        return 0;
    }
    if (Count)
        memcpy(XFArray_GetElements(Transforms), XFArray_GetElements(P->Transforms), (size_t)Count * sizeof(Transform));
    XFArray_Destroy(&P->Transforms);
    P->Transforms = Transforms;
    ResetJoint(&P->Joints[Count], Parent, Attachment);
    P->JointCount   = Count + 1;
    // The checksum is refreshed so that matching against motions sees the new name.
    P->NameChecksum = StrBlock_Checksum(P->Names);
    P->Changed      = 1;
    if (Index)
        *Index = Count;
    return 1;
}

int32_t Pose_GetJointCount(const Pose *P)
{
    return P ? P->JointCount : 0;
}

const char *Pose_GetJointName(const Pose *P, int32_t Index)
{
    return P && Index >= 0 && Index < P->JointCount ? StrBlock_Get(P->Names, Index) : nullptr;
}

int32_t Pose_GetJointParent(const Pose *P, int32_t Index)
{
    return P && Index >= 0 && Index < P->JointCount ? P->Joints[Index].Parent : -1;
}

int Pose_FindJoint(const Pose *P, const char *Name, int32_t *Index)
{
    int32_t Found;

    if (!P || !Name || !StrBlock_Find(P->Names, Name, &Found))
        return 0;
    if (Index)
        *Index = Found;
    return 1;
}

uint32_t Pose_GetNameChecksum(const Pose *P)
{
    return P ? P->NameChecksum : 0;
}

/* ---------------------------------------------------------------- composition */

static void Compose(Pose *P, PoseJoint *J, Transform *World, const Quat *ParentRotation,
                    const Transform *ParentWorld)
{
    // Composes one joint's world: the parent's world rotation is combined with the attachment
    // rotation, unless that is identity, and then with the motion rotation, and the result is
    // cached in WorldRotation for children. The translation is the motion translation moved
    // through the attachment, or just added to it when the attachment rotation is identity, then
    // through the parent's world; an identity-rotation attachment at (0,1,0) with motion (2,0,0)
    // gives a local point of (2,1,0).
    Quat      Rotation = *ParentRotation;
    Transform Matrix;
    Vec3      Local;

    if (!J->AttachmentIdentity)
        Quat_Multiply(&Rotation, &J->AttachmentRotation, &Rotation);
    Quat_Multiply(&Rotation, &J->MotionRotation, &J->WorldRotation);
    Quat_ToMatrix(&J->WorldRotation, &Matrix);
    // Only the rotation part is copied here; the translation is set below.
    memcpy(World->M, Matrix.M, sizeof(Matrix.M));
    if (J->AttachmentIdentity)
        Vec3_Add(&J->MotionTranslation, &J->Attachment.T, &Local);
    else
        Transform_Point(&J->Attachment, &J->MotionTranslation, &Local);
    Transform_Point(ParentWorld, &Local, &World->T);
    P->Computed++;
}

static void ComposeJoint(Pose *P, int32_t Index)
{
    PoseJoint *J = &P->Joints[Index];
    // The parent's WorldRotation and world transform must already be current.
    Compose(P, J, WorldAt(P, Index), &JointAt(P, J->Parent)->WorldRotation, WorldAt(P, J->Parent));
}

static void ComposeFromIdentity(Pose *P)
{
    Quat      Q;
    Transform I;

    Quat_SetIdentity(&Q);
    Transform_SetIdentity(&I);
    Compose(P, &P->Root, &P->RootWorld, &Q, &I);
}

static int SameTransform(const Transform *A, const Transform *B)
{
    // Compares the twelve floats from M[0][0] by exact value; any difference counts as movement.
    const float *X = &A->M[0][0], *Y = &B->M[0][0];
    for (int I = 0; I < 12; I++)
        if (X[I] != Y[I])
            return 0;
    return 1;
}

static void Update(Pose *P);

/* Step one for a slave: follow the master. */
static void FollowMaster(Pose *P)
{
    Pose *M = P->Master;

    // The master is updated first, and through it its own master; Pose_Attach refuses cycles, so
    // this recursion ends.
    Update(M);
    // A moved master root marks the whole slave changed.
    if (!SameTransform(&M->RootWorld, &P->MasterRootCopy)) {
        P->MasterRootCopy = M->RootWorld;
        P->Changed = P->Root.Changed = 1;
    }
    if (!P->SlaveNotRoot) {
        /* The master's bone may move while its root stays; the root is
           recomputed every time and its children follow when it moved. */
        Transform Before = P->RootWorld;
        Compose(P, &P->Root, &P->RootWorld, &JointAt(M, P->MasterBone)->WorldRotation, WorldAt(M, P->MasterBone));
        if (!SameTransform(&Before, &P->RootWorld))
            P->Changed = P->Root.Changed = 1;
    } else {
        /* Every joint is placed relative to an unmoved root and then moved
           as a whole, so all of them are recomputed at every update. */
        Transform_SetIdentity(&P->RootWorld);
        Quat_SetIdentity(&P->Root.WorldRotation);
        P->Changed = P->Root.Changed = 1;
    }
}

static void UpdateAll(Pose *P)
{
    // One forward pass works because parents precede children: when a joint is checked, its
    // parent's Changed flag already includes changes inherited from above.
    for (int32_t I = 0; I < P->JointCount; I++) {
        PoseJoint *J = &P->Joints[I];
        if (!J->Changed && JointAt(P, J->Parent)->Changed)
            J->Changed = 1;
        if (J->Changed)
            ComposeJoint(P, I);
    }
    // Flags are cleared only after the pass, so every child has seen its parent's mark.
    for (int32_t I = 0; I < P->JointCount; I++)
        P->Joints[I].Changed = 0;
    P->Root.Changed = 0;
}

static void UpdateChain(Pose *P, int32_t Joint)
{
    // Recomposes one joint and all its ancestors from the top down, whatever their Changed flags,
    // and clears no flags. For a chain 70 deep, 64 joints are collected, the recursion brings the
    // 65th ancestor and those above it up to date, then the 64 are composed.
    int32_t Chain[64];
    int32_t Depth = 0;

    /* Ancestors from the top down; the part of a chain deeper than the
       buffer is brought up to date first, by the same walk. */
    for (int32_t I = Joint; I >= 0; I = P->Joints[I].Parent) {
        if (Depth == 64) {
            UpdateChain(P, I);
            break;
        }
        Chain[Depth++] = I;
    }
    while (Depth > 0)
        ComposeJoint(P, Chain[--Depth]);
}

static void PlaceOnMasterBone(Pose *P)
{
    // Joints of a slave attached by a bone are composed under an identity root; this moves all of
    // them so the slave bone lands on the master bone's world combined with the root attachment,
    // using Prefix = that placement times the inverse of the slave bone's world.
    Transform *Elements = XFArray_GetElements(P->Transforms);
    Transform  B, Inverse, Prefix;

    // The slave bone's world is copied because the loop below overwrites that element.
    B = *WorldAt(P, P->SlaveBone);
    Transform_Multiply(WorldAt(P->Master, P->MasterBone), &P->Root.Attachment, &P->RootWorld);
    Transform_RigidInverse(&B, &Inverse);
    Transform_Multiply(&P->RootWorld, &Inverse, &Prefix);
    for (int32_t I = 0; I < P->JointCount; I++)
        Transform_Multiply(&Prefix, &Elements[I], &Elements[I]);
}

static void Update(Pose *P)
{
    // Lazy update, run before any world transform is read: first the root, from the master or from
    // identity, then the joints in scope, and for a bone-attached slave the final placement.
    if (P->Master)
        FollowMaster(P);
    else if (P->Root.Changed)
        ComposeFromIdentity(P);
    if (!P->Changed)
        return;
    // A bone-attached slave always updates every joint, because the placement moves all of them at
    // once.
    if (P->Scope == POSE_SCOPE_ALL || P->SlaveNotRoot) {
        UpdateAll(P);
    } else {
        /* The other marked joints wait for a full update: the pose stays changed. */
        UpdateChain(P, P->Scope);
        return;
    }
    if (P->Master && P->SlaveNotRoot)
        PlaceOnMasterBone(P);
    P->Changed = 0;
}

int Pose_GetJointTransform(Pose *P, int32_t Index, Transform *X)
{
    // Index -1 reads the root's world.
    if (!ValidIndex(P, Index) || !X)
        return 0;
    Update(P);
    *X = *WorldAt(P, Index);
    return 1;
}

const XFArray *Pose_GetAllTransforms(Pose *P)
{
    // The returned array belongs to the pose and is replaced when a joint is added.
    if (!P)
        return nullptr;
    Update(P);
    return P->Transforms;
}

int64_t Pose_GetComputeCount(const Pose *P)
{
    return P ? P->Computed : 0;
}

/* ---------------------------------------------------------------- joint parts */

static void MarkChanged(Pose *P, PoseJoint *J)
{
    J->Changed = 1;
    P->Changed = 1;
}

int Pose_GetJointAttachment(const Pose *P, int32_t Index, Transform *X)
{
    if (!ValidIndex(P, Index) || !X)
        return 0;
    *X = ConstJointAt(P, Index)->Attachment;
    return 1;
}

int Pose_SetJointAttachment(Pose *P, int32_t Index, const Transform *X)
{
    if (!ValidIndex(P, Index) || !X)
        return 0;
    // ResetJoint clears the motion, so it is saved and restored; the new attachment's translation
    // becomes the unscaled one.
    PoseJoint *J      = JointAt(P, Index);
    Quat       Motion = J->MotionRotation;
    Vec3       MotionT = J->MotionTranslation;
    ResetJoint(J, J->Parent, X);
    J->MotionRotation    = Motion;
    J->MotionTranslation = MotionT;
    MarkChanged(P, J);
    return 1;
}

int Pose_GetJointLocalTransform(const Pose *P, int32_t Index, Transform *X)
{
    if (!ValidIndex(P, Index) || !X)
        return 0;
    // Returns only the motion part, without the attachment.
    const PoseJoint *J = ConstJointAt(P, Index);
    Quat_ToMatrix(&J->MotionRotation, X);
    X->T = J->MotionTranslation;
    return 1;
}

static void SetMotionParts(Pose *P, PoseJoint *J, const Transform *X)
{
    Quat Q;

    Quat_SetIdentity(&Q);
    Quat_FromMatrix(X, &Q);
    J->MotionRotation    = Q;
    J->MotionTranslation = X->T;
    MarkChanged(P, J);
}

int Pose_SetJointLocalTransform(Pose *P, int32_t Index, const Transform *X)
{
    if (!ValidIndex(P, Index) || !X)
        return 0;
    SetMotionParts(P, JointAt(P, Index), X);
    return 1;
}

int Pose_SetScale(Pose *P, const Vec3 *Scale)
{
    if (!P || !Scale)
        return 0;
    // Attachment translations are rebuilt per axis from their unscaled values, so unscaled (0,2,0)
    // with scale (1,0.5,1) gives (0,1,0). The root is not scaled here; motion translations are
    // scaled as they are applied.
    P->Scale = *Scale;
    for (int32_t I = 0; I < P->JointCount; I++) {
        PoseJoint *J    = &P->Joints[I];
        J->Attachment.T.X = J->UnscaledTranslation.X * Scale->X;
        J->Attachment.T.Y = J->UnscaledTranslation.Y * Scale->Y;
        J->Attachment.T.Z = J->UnscaledTranslation.Z * Scale->Z;
        J->Changed        = 1;
    }
    P->Changed = 1;
    return 1;
}

void Pose_GetScale(const Pose *P, Vec3 *Scale)
{
    if (P && Scale)
        *Scale = P->Scale;
}

void Pose_ClearMotion(Pose *P)
{
    // Clears the motion of every joint but leaves the root's motion.
    if (!P)
        return;
    for (int32_t I = 0; I < P->JointCount; I++) {
        PoseJoint *J = JointAt(P, I);
        Quat_SetIdentity(&J->MotionRotation);
        Vec3_Clear(&J->MotionTranslation);
        MarkChanged(P, J);
    }
}

int Pose_SetRootTransform(Pose *P, const Transform *X)
{
    if (!P || !X)
        return 0;
    SetMotionParts(P, &P->Root, X);
    return 1;
}

/* ---------------------------------------------------------------- attachment */

int Pose_Attach(Pose *Slave, int32_t SlaveBone, Pose *Master, int32_t MasterBone, const Transform *Attachment)
{
    // Makes Slave follow Master's joint MasterBone, attached by its root when SlaveBone is -1 and
    // by that joint otherwise.
    if (!Slave || !Master || !ValidIndex(Slave, SlaveBone) || !ValidIndex(Master, MasterBone)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // Walking up the master chain refuses an attachment that would make the slave its own
    // ancestor.
    for (const Pose *Above = Master; Above; Above = Above->Master)
        if (Above == Slave) {
            ERRORLOG_ADD(-1, "attachment cycle");
            return 0;
        }
    Slave->Master       = Master;
    Slave->SlaveBone    = SlaveBone;
    Slave->SlaveNotRoot = SlaveBone != -1;
    Slave->MasterBone   = MasterBone;
    // The slave's root takes the master bone as parent and the given attachment, losing any root
    // motion.
    ResetJoint(&Slave->Root, MasterBone, Attachment);
    Slave->Changed        = 1;
    Slave->MasterRootCopy = Master->RootWorld;
    return 1;
}

void Pose_Detach(Pose *P)
{
    if (!P)
        return;
    P->Master       = nullptr;
    P->SlaveBone    = -1;
    P->SlaveNotRoot = 0;
    P->MasterBone   = -1;
    // The root returns to an identity attachment with no parent and no motion.
    ResetJoint(&P->Root, -1, nullptr);
    P->Changed = 1;
}

Pose *Pose_GetMaster(const Pose *P)
{
    return P ? P->Master : nullptr;
}

/* ---------------------------------------------------------------- motions */

int Pose_MatchesMotion(const Pose *P, const Motion *M)
{
    // Motions are sampled by joint index only when they keep names and their name checksum equals
    // the pose's.
    return P && Motion_IsValid(M) && Motion_GetMaintainNames(M) && Motion_GetNameChecksum(M) == P->NameChecksum;
}

static void BlendInto(Quat *Rotation, Vec3 *Translation, const Quat *Q, const Vec3 *V, float Amount)
{
    Vec3 D;

    // An Amount of 1 or more copies the sample; otherwise the rotation is slerped and the
    // translation moved that fraction of the way, so 0.25 from (0,0,0) toward (4,0,0) gives
    // (1,0,0).
    if (Amount >= 1.0f) {
        *Rotation    = *Q;
        *Translation = *V;
        return;
    }
    Quat_Slerp(Rotation, Q, Amount, Rotation);
    Vec3_Subtract(V, Translation, &D);
    Vec3_MultiplyAdd(Translation, Amount, &D, Translation);
}

static void ApplyRoot(Pose *P, Motion *M, float Time, const Transform *X, float Amount)
{
    Transform Root;
    Quat      Q;
    int       Has;

    // A slave's root follows its master, so root motion is ignored.
    if (P->Master)
        return;
    Has = Motion_GetRootTransform(M, Time, &Root);
    // With both a motion root and X the root becomes X times the motion root, with only X it is X,
    // and with neither nothing changes.
    if (Has && X)
        Transform_Multiply(X, &Root, &Root);
    else if (!Has && X)
        Root = *X;
    else if (!Has)
        return;
    Quat_SetIdentity(&Q);
    Quat_FromMatrix(&Root, &Q);
    BlendInto(&P->Root.MotionRotation, &P->Root.MotionTranslation, &Q, &Root.T, Amount);
    MarkChanged(P, &P->Root);
}

static void ApplyJoint(Pose *P, Motion *M, int ByIndex, int32_t I, float Time, float Amount)
{
    PoseJoint *J = &P->Joints[I];
    Quat       Q;
    Vec3       V;
    int        Got;

    // Sampling by name needs the motion to keep names; a joint the motion does not cover is left
    // unchanged.
    Got = ByIndex ? Motion_SampleByIndex(M, I, Time, &Q, &V)
                  : Motion_GetMaintainNames(M) && Motion_SampleByName(M, StrBlock_Get(P->Names, I), Time, &Q, &V);
    if (!Got)
        return;
    // Motion translations are scaled by the pose scale, like the attachments.
    V.X *= P->Scale.X;
    V.Y *= P->Scale.Y;
    V.Z *= P->Scale.Z;
    BlendInto(&J->MotionRotation, &J->MotionTranslation, &Q, &V, Amount);
    MarkChanged(P, J);
}

/* Joint -2: every joint; otherwise that joint and its ancestors. */
static int Apply(Pose *P, Motion *M, float Time, const Transform *X, float Amount, int32_t Joint)
{
    int ByIndex;

    if (!P || !Motion_IsValid(M) || Joint < POSE_SCOPE_ALL || Joint >= P->JointCount) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    ByIndex = Pose_MatchesMotion(P, M);
    // -2 sets the update scope to all joints, an index sets it to that joint's chain, and -1 keeps
    // the current scope and then returns without applying anything.
    P->Scope = Joint == POSE_SCOPE_ALL ? POSE_SCOPE_ALL : Joint < 0 ? P->Scope : Joint;
    if (Joint == -1)
        return 1;
    ApplyRoot(P, M, Time, X, Amount);
    if (Joint == POSE_SCOPE_ALL)
        for (int32_t I = 0; I < P->JointCount; I++)
            ApplyJoint(P, M, ByIndex, I, Time, Amount);
    else
        for (int32_t I = Joint; I >= 0; I = P->Joints[I].Parent)
            ApplyJoint(P, M, ByIndex, I, Time, Amount);
    return 1;
}

int Pose_SetMotion(Pose *P, Motion *M, float Time, const Transform *X)
{
    return Apply(P, M, Time, X, 1.0f, POSE_SCOPE_ALL);
}

int Pose_SetMotionForJoint(Pose *P, int32_t Joint, Motion *M, float Time, const Transform *X)
{
    return Apply(P, M, Time, X, 1.0f, Joint);
}

int Pose_BlendMotion(Pose *P, Motion *M, float Time, const Transform *X, float Amount, int Smooth)
{
    if (Amount < 0.0f)
        Amount = 0.0f;
    if (Amount > 1.0f)
        Amount = 1.0f;
    // Smoothstep easing: 0.25 becomes 3·0.0625 − 2·0.015625 = 0.15625, while 0, 0.5 and 1 stay as
    // they are.
    if (Smooth)
        Amount = 3.0f * Amount * Amount - 2.0f * Amount * Amount * Amount;
    return Apply(P, M, Time, X, Amount, POSE_SCOPE_ALL);
}

/* ---------------------------------------------------------------- reached marks */

void Pose_ClearReached(Pose *P)
{
    for (int32_t I = 0; P && I < P->JointCount; I++)
        P->Joints[I].Reached = 0;
}

int Pose_IsReached(const Pose *P, int32_t Index)
{
    return P && Index >= 0 && Index < P->JointCount && P->Joints[Index].Reached;
}

void Pose_SetReached(Pose *P, int32_t Index)
{
    if (P && Index >= 0 && Index < P->JointCount)
        P->Joints[Index].Reached = 1;
}
