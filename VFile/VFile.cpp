/*
 * VFile.cpp - the virtual file interface: registry, search lists and
 * dispatch to the system tables.
 *
 * Search lists are singly linked and shared: a file opened inside a system
 * puts its own node in front of the system's list, so it finds the names
 * of every system behind it too.  Each file also keeps the nodes it made in
 * a chain of its own, and closing frees exactly those: it never walks the
 * shared part of the list, whose nodes may belong to a system closed
 * earlier.  A node that an append linked behind another remembers that
 * node (Prev), so freeing either one keeps the other's links sound in
 * whichever order the files are closed.
 */
#include "VFile/VFile.h"
#include "VFile/DiskSystem.h"
#include "VFile/MemorySystem.h"
#include "VFile/PackedSystem.h"

#include "Support/Ram.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

typedef struct VFSSearchNode {
    VFSFile              *File;
    struct VFSSearchNode *Next;
    struct VFSSearchNode *Prev;      /* the node whose Next was linked to this one, if any */
    int                   SharedNext;   /* Next is the head of a container's list, not linked back */
    struct VFSSearchNode *OwnNext;   /* the next node made by the same file */
} VFSSearchNode;

struct VFSFile {
    const VFSSystemOps *Ops;
    void               *Handle;
    VFSFile            *Container;
    VFSSearchNode      *SearchList;
    VFSSearchNode      *OwnNodes;    /* every node this file made, freed when it closes */
    VFSFile            *OwnedBase;
    int                 WriteFailed;
};

struct VFSFinder {
    const VFSSystemOps *Ops;
    void               *Handle;
};

static struct {
    const VFSSystemOps **Tables;
    int32_t              Count;
    int                  Initialised;
} Registry;

static int AppendTable(const VFSSystemOps *Ops)
{
    const VFSSystemOps **Grown;

    Grown = (const VFSSystemOps **)Ram_Reallocate(Registry.Tables,
                                                  sizeof(*Grown) * (size_t)(Registry.Count + 1));
    if (!Grown)
        return 0;
    Grown[Registry.Count++] = Ops;
    Registry.Tables = Grown;
    return 1;
}

/* The built-in types always take indices 1, 2 and 3. */
static int InitialiseRegistry(void)
{
    if (Registry.Initialised)
        return 1;
    Registry.Initialised = 1;
    if (!AppendTable(&VFS_DiskSystem) || !AppendTable(&VFS_MemorySystem)
        || !AppendTable(&VFS_PackedSystem) || Registry.Count != 3) {
        VFS_ReleaseRegistry();
        return 0;
    }
    return 1;
}

int VFS_RegisterSystem(const VFSSystemOps *Ops, int32_t *Index)
{
    if (!Ops || !InitialiseRegistry() || !AppendTable(Ops))
        return 0;
    if (Index)
        *Index = Registry.Count;
    return 1;
}

void VFS_ReleaseRegistry(void)
{
    Ram_Free(Registry.Tables);
    Registry.Tables      = NULL;
    Registry.Count       = 0;
    Registry.Initialised = 0;
}

static int ModeIsValid(uint32_t Mode)
{
    uint32_t Access = Mode & (VFS_MODE_READ | VFS_MODE_UPDATE | VFS_MODE_CREATE);

    if (Mode & ~(VFS_MODE_READ | VFS_MODE_UPDATE | VFS_MODE_CREATE | VFS_MODE_DIRECTORY))
        return 0;
    if (Mode & VFS_MODE_DIRECTORY)
        return 1;
    return Access == VFS_MODE_READ || Access == VFS_MODE_UPDATE || Access == VFS_MODE_CREATE;
}

/* A file record with its own first search node in front of Tail. */
static VFSFile *NewFile(const VFSSystemOps *Ops, void *Handle, VFSSearchNode *Tail)
{
    VFSFile       *File = (VFSFile *)Ram_AllocateClear(sizeof(VFSFile));
    VFSSearchNode *Node = (VFSSearchNode *)Ram_AllocateClear(sizeof(VFSSearchNode));

    if (!File || !Node) {
        Ram_Free(File);
        Ram_Free(Node);
        return NULL;
    }
    Node->File       = File;
    Node->Next       = Tail;
    Node->SharedNext = Tail != NULL;
    File->Ops        = Ops;
    File->Handle     = Handle;
    File->SearchList = Node;
    File->OwnNodes   = Node;
    return File;
}

/*
 * Takes Node out of the links it is part of: the node linked behind it
 * now follows Node's own predecessor.  Only neighbours in such links are
 * touched, and those are alive: whoever frees a node fixes the links of
 * the nodes on both sides of it.
 */
static void UnlinkNode(VFSSearchNode *Node)
{
    if (Node->Prev) {
        Node->Prev->Next       = Node->Next;
        Node->Prev->SharedNext = Node->SharedNext;
    }
    /* A container's head may be gone already: it is never looked at. */
    if (Node->Next && !Node->SharedNext)
        Node->Next->Prev = Node->Prev;
}

/* Unlinks and frees every node File made, and nothing else. */
static void FreeOwnNodes(VFSFile *File)
{
    while (File->OwnNodes) {
        VFSSearchNode *Node = File->OwnNodes;
        File->OwnNodes = Node->OwnNext;
        UnlinkNode(Node);
        Ram_Free(Node);
    }
    File->SearchList = NULL;
}

/* The record and its nodes, without touching the system. */
static void FreeFile(VFSFile *File)
{
    FreeOwnNodes(File);
    Ram_Free(File);
}

/*
 * The record is made before the system is asked, so that running out of
 * memory never undoes an open the system has already carried out: a
 * directory or file it created, or a packed system that writes itself into
 * its base when closed, would otherwise outlive the failed open.
 */
VFSFile *VFS_OpenSystem(VFSFile *Base, int32_t Type, const char *Name, const void *Context,
                        uint32_t Mode)
{
    const VFSSystemOps *Ops;
    VFSFile            *OwnedBase = NULL;
    VFSFile            *File;

    if (!InitialiseRegistry())
        return NULL;
    if (Type <= 0 || Type > Registry.Count || !ModeIsValid(Mode))
        return NULL;
    Ops  = Registry.Tables[Type - 1];
    File = NewFile(Ops, NULL, NULL);
    if (!File)
        return NULL;

    if (!Base && Type == VFS_TYPE_PACKED) {
        OwnedBase = VFS_OpenSystem(NULL, VFS_TYPE_DISK, Name, NULL, Mode & ~VFS_MODE_DIRECTORY);
        if (!OwnedBase) {
            FreeFile(File);
            return NULL;
        }
        Base = OwnedBase;
        Name = NULL;
    }

    File->Handle = Ops->OpenSystem(Base, Name, Context, Mode);
    if (!File->Handle) {
        VFS_Close(OwnedBase);
        FreeFile(File);
        return NULL;
    }
    File->OwnedBase = OwnedBase;
    return File;
}

/* Where a file is opened: System itself for a new file, otherwise the first
   system on its search list that holds Name. */
static VFSFile *ChooseSystem(VFSFile *System, const char *Name, uint32_t Mode)
{
    VFSSearchNode *Node;

    if (Mode & VFS_MODE_CREATE)
        return System;
    for (Node = System->SearchList; Node; Node = Node->Next)
        if (Node->File->Ops->FileExists(Node->File, Node->File->Handle, Name))
            return Node->File;
    return NULL;
}

VFSFile *VFS_Open(VFSFile *System, const char *Name, uint32_t Mode)
{
    VFSFile *Chosen;
    VFSFile *File;

    if (!System || !ModeIsValid(Mode) || !System->SearchList)
        return NULL;
    Chosen = ChooseSystem(System, Name, Mode);
    if (!Chosen)
        return NULL;

    /* Made first for the same reason as in VFS_OpenSystem. */
    File = NewFile(Chosen->Ops, NULL, System->SearchList);
    if (!File)
        return NULL;
    File->Handle = Chosen->Ops->Open(Chosen, Chosen->Handle, Name, NULL, Mode);
    if (!File->Handle) {
        FreeFile(File);
        return NULL;
    }
    File->Container = Chosen;
    return File;
}

int VFS_Close(VFSFile *File)
{
    int Result;

    if (!File)
        return 0;
    Result = File->Ops->Close(File->Handle) && !File->WriteFailed;
    /* A packed system writes its directory and header before its base goes. */
    if (File->OwnedBase && !VFS_Close(File->OwnedBase))
        Result = 0;
    FreeFile(File);
    return Result;
}

VFSFile *VFS_GetContainer(VFSFile *File)
{
    return File ? File->Container : NULL;
}

int VFS_GetContext(VFSFile *File, void *Buffer, int32_t Size)
{
    if (!File)
        return 0;
    return File->Ops->GetContext(File->Handle, Buffer, Size);
}

static void FreeNodes(VFSSearchNode *Node)
{
    while (Node) {
        VFSSearchNode *Next = Node->Next;
        Ram_Free(Node);
        Node = Next;
    }
}

/* A copy of List, in order and linked as a chain of its own; null when memory runs out. */
static VFSSearchNode *CopyNodes(const VFSSearchNode *List, VFSSearchNode **Last)
{
    VFSSearchNode  *First = NULL;
    VFSSearchNode **Link  = &First;
    VFSSearchNode  *Prev  = NULL;

    for (; List; List = List->Next) {
        VFSSearchNode *Copy = (VFSSearchNode *)Ram_AllocateClear(sizeof(VFSSearchNode));
        if (!Copy) {
            FreeNodes(First);
            return NULL;
        }
        Copy->File = List->File;
        Copy->Prev = Prev;
        *Link      = Copy;
        Link       = &Copy->Next;
        Prev       = Copy;
        *Last      = Copy;
    }
    return First;
}

/* The copies become File's: they go with it when it is closed. */
static void AdoptNodes(VFSFile *File, VFSSearchNode *First)
{
    for (VFSSearchNode *Node = First; Node; Node = Node->Next) {
        Node->OwnNext  = File->OwnNodes;
        File->OwnNodes = Node;
    }
}

int VFS_AddSearchSystem(VFSFile *File, VFSFile *Other, int Append)
{
    VFSSearchNode *First, *Last = NULL, *End;

    if (!File || !Other || !Other->SearchList)
        return 0;
    First = CopyNodes(Other->SearchList, &Last);
    if (!First)
        return 0;
    AdoptNodes(File, First);
    if (Append) {
        for (End = File->SearchList; End->Next; End = End->Next)
            ;
        End->Next       = First;
        End->SharedNext = 0;
        First->Prev     = End;
    } else {
        Last->Next             = File->SearchList;
        File->SearchList->Prev = Last;
        File->SearchList       = First;
    }
    return 1;
}

int VFS_FileExists(VFSFile *System, const char *Name)
{
    if (!System)
        return 0;
    return System->Ops->FileExists(System, System->Handle, Name);
}

int VFS_DeleteFile(VFSFile *System, const char *Name)
{
    if (!System)
        return 0;
    return System->Ops->DeleteFile(System, System->Handle, Name);
}

int VFS_RenameFile(VFSFile *System, const char *OldName, const char *NewName)
{
    if (!System)
        return 0;
    return System->Ops->RenameFile(System, System->Handle, OldName, NewName);
}

int VFS_ReadLine(VFSFile *File, char *Buffer, int32_t Size)
{
    if (!File || !Buffer || Size <= 0)
        return 0;
    return File->Ops->ReadLine(File->Handle, Buffer, Size);
}

int VFS_Read(VFSFile *File, void *Buffer, int32_t Count)
{
    if (Count == 0)
        return 1;
    if (!File || !Buffer || Count < 0)
        return 0;
    return File->Ops->Read(File->Handle, Buffer, Count);
}

int VFS_Write(VFSFile *File, const void *Buffer, int32_t Count)
{
    if (Count == 0)
        return 1;
    if (!File || !Buffer || Count < 0)
        return 0;
    if (!File->Ops->Write(File->Handle, Buffer, Count)) {
        /* Remembered for the close, so a writer that went on still learns of it. */
        File->WriteFailed = 1;
        return 0;
    }
    return 1;
}

int VFS_Print(VFSFile *File, const char *Format, ...)
{
    char    Text[VFS_PRINT_MAX];
    va_list Arguments;
    int     Length;

    if (!File || !Format)
        return 0;
    va_start(Arguments, Format);
    Length = vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Length < 0 || Length >= VFS_PRINT_MAX)
        return 0;
    return VFS_Write(File, Text, Length);
}

int VFS_Seek(VFSFile *File, int32_t Offset, int32_t SeekMode)
{
    if (!File)
        return 0;
    return File->Ops->Seek(File->Handle, Offset, SeekMode);
}

int VFS_EOF(VFSFile *File)
{
    if (!File)
        return 0;
    return File->Ops->AtEnd(File->Handle);
}

int VFS_Tell(VFSFile *File, int32_t *Position)
{
    if (!File || !Position)
        return 0;
    return File->Ops->Tell(File->Handle, Position);
}

int VFS_Size(VFSFile *File, int32_t *Size)
{
    if (!File || !Size)
        return 0;
    return File->Ops->Size(File->Handle, Size);
}

int VFS_GetProperties(VFSFile *File, VFSProperties *Props)
{
    if (!File || !Props)
        return 0;
    return File->Ops->GetProperties(File->Handle, Props);
}

int VFS_SetSize(VFSFile *File, int32_t Size)
{
    if (!File)
        return 0;
    return File->Ops->SetSize(File->Handle, Size);
}

int VFS_SetAttributes(VFSFile *File, uint32_t Attributes)
{
    if (!File)
        return 0;
    return File->Ops->SetAttributes(File->Handle, Attributes);
}

int VFS_SetTime(VFSFile *File, const VFSTime *Time)
{
    if (!File || !Time)
        return 0;
    return File->Ops->SetTime(File->Handle, Time);
}

int VFS_SetUserData(VFSFile *File, const VFSUserData *UserData)
{
    static const VFSUserData None = { NULL, 0 };

    if (!File)
        return 0;
    /* No block at all clears the user data, as an empty one does. */
    return File->Ops->SetUserData(File->Handle, UserData ? UserData : &None);
}

VFSFinder *VFS_FinderCreate(VFSFile *System, const char *Pattern)
{
    VFSFinder *Finder;

    if (!System)
        return NULL;
    Finder = (VFSFinder *)Ram_AllocateClear(sizeof(VFSFinder));
    if (!Finder)
        return NULL;
    Finder->Ops    = System->Ops;
    Finder->Handle = System->Ops->FinderCreate(System, System->Handle, Pattern);
    if (!Finder->Handle) {
        Ram_Free(Finder);
        return NULL;
    }
    return Finder;
}

int VFS_FinderNext(VFSFinder *Finder)
{
    if (!Finder)
        return 0;
    return Finder->Ops->FinderNext(Finder->Handle);
}

int VFS_FinderGetProperties(VFSFinder *Finder, VFSProperties *Props)
{
    if (!Finder || !Props)
        return 0;
    return Finder->Ops->FinderGetProperties(Finder->Handle, Props);
}

void VFS_FinderDestroy(VFSFinder *Finder)
{
    if (!Finder)
        return;
    Finder->Ops->FinderDestroy(Finder->Handle);
    Ram_Free(Finder);
}

void VFS_TimeToFileTime(const VFSTime *Time, VFSFileTime *FileTime)
{
    if (!Time || !FileTime)
        return;
    FileTime->LowDateTime  = Time->Low;
    FileTime->HighDateTime = Time->High;
}
