/*
 * The error log, the memory wrappers, item pools, the shared node pools
 * and the link list.
 */
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>

namespace {

// Returns record Index's text, or an empty string if the text pointer was left null. The EXPECT
// fails the calling test when the index holds no record.
std::string RecordText(int Index)
{
    // Only filled in by the call; the code is not checked here.
    int32_t     Code;
    const char *Text = nullptr;
    EXPECT_EQ(ErrorLog_GetError(Index, &Code, &Text), 1);
    return Text ? Text : "";
}

// The expected texts follow one pattern. First comes Message, then a space and the part of Source
// after its last backslash. Then a space and the line, then User with a space before it when it is
// non-empty, then Context with no space. A null Message counts as empty. A null Source drops both
// its part and its space, so "Msg" and 3 give "Msg 3".
TEST(ErrorLog, ComposesTexts)
{
    struct Case {
        const char *Message, *Source;
        int32_t     Line;
        const char *User, *Context, *Expected;
    } Cases[] = {
        { "", "Engine\\F", 96, "", nullptr, " F 96" },
        { nullptr, "a\\b\\System.c", 186, nullptr, "65540 - 65539", " System.c 18665540 - 65539" },
        { "", "Engine/System", 7, "", "", " Engine/System 7" },     /* other separators stay whole */
        { "Msg", nullptr, 3, "user", "ctx", "Msg 3 userctx" },
        { "", "", 0, "", nullptr, "  0" },
    };
    for (const Case &C : Cases) {
        // Clearing first makes the case's record the only one, at index 0.
        ErrorLog_Clear();
        ErrorLog_Add(52, C.Message, C.Source, C.Line, C.User, C.Context);
        ASSERT_EQ(ErrorLog_GetCount(), 1);
        int32_t     Code;
        const char *Text;
        ASSERT_EQ(ErrorLog_GetError(0, &Code, &Text), 1);
        EXPECT_EQ(Code, 52);
        EXPECT_STREQ(Text, C.Expected);
    }
}

// " F 1" is 4 characters and the context 300, so the 304-character text keeps its first 128: 4
// plus 124 'c's.
TEST(ErrorLog, CutsAt128Characters)
{
    ErrorLog_Clear();
    std::string Long(300, 'c');
    ErrorLog_Add(-1, "", "F", 1, "", Long.c_str());
    std::string Text = RecordText(0);
    EXPECT_EQ(Text.size(), 128u);
    EXPECT_EQ(Text, (" F 1" + Long).substr(0, 128));

    // Appending still reports success on a full record, while the stored text stays the same.
    EXPECT_EQ(ErrorLog_AppendText("more"), 1);
    EXPECT_EQ(RecordText(0), Text);     /* already full */
}

// Codes 0 to 30 go in. The oldest, code 0, is dropped, so index 0 holds code 1 and index 29 holds
// code 30, and both 30 and -1 are refused.
TEST(ErrorLog, KeepsNewestThirty)
{
    ErrorLog_Clear();
    for (int I = 0; I < 31; I++)
        ErrorLog_Add(I, "", "F", I, "", nullptr);
    ASSERT_EQ(ErrorLog_GetCount(), 30);

    int32_t     Code;
    const char *Text;
    ASSERT_EQ(ErrorLog_GetError(0, &Code, &Text), 1);
    EXPECT_EQ(Code, 1);
    EXPECT_STREQ(Text, " F 1");
    ASSERT_EQ(ErrorLog_GetError(29, &Code, &Text), 1);
    EXPECT_EQ(Code, 30);
    EXPECT_EQ(ErrorLog_GetError(30, &Code, &Text), 0);
    EXPECT_EQ(ErrorLog_GetError(-1, &Code, &Text), 0);
}

TEST(ErrorLog, AppendText)
{
    ErrorLog_Clear();
    // With no records there is nothing to append to, and no record is created.
    EXPECT_EQ(ErrorLog_AppendText("x"), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);

    ErrorLog_Add(-1, "", "F", 2, "", nullptr);
    ErrorLog_Add(-1, "", "G", 3, "", nullptr);
    // A null text is refused even when records exist.
    EXPECT_EQ(ErrorLog_AppendText(nullptr), 0);
    // Only the newest record, index 1, grows. Index 0 keeps " F 2".
    EXPECT_EQ(ErrorLog_AppendText(" more"), 1);
    EXPECT_EQ(RecordText(0), " F 2");
    EXPECT_EQ(RecordText(1), " G 3 more");
    ErrorLog_Clear();
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

// Counts how often the allocator asks the handler for help.
int HandlerCalls;
// Number of "freed something" answers left. The post-decrement lets it go negative, and it still
// answers no.
int HandlerAnswers;
int CountingHandler()
{
    HandlerCalls++;
    // With 2 answers the calls return 1, 1, then 0, so the allocator tries three times in all.
    return HandlerAnswers-- > 0;
}

TEST(Ram, AllocateClearRoundsAndZeroes)
{
    // A 5-byte request is rounded up to 8, and the loop reads all 8, three past the request.
    uint8_t *Block = static_cast<uint8_t *>(Ram_AllocateClear(5));
    ASSERT_NE(Block, nullptr);
    for (int I = 0; I < 8; I++)          /* 8 bytes are ours: ASan would object otherwise */
        EXPECT_EQ(Block[I], 0);
    Ram_Free(Block);
    // Freeing null must be accepted.
    Ram_Free(nullptr);
}

TEST(Ram, Reallocate)
{
    // A null block makes Reallocate act as a plain allocation.
    char *Block = static_cast<char *>(Ram_Reallocate(nullptr, 4));
    ASSERT_NE(Block, nullptr);
    memcpy(Block, "abc", 4);
    // Growing from 4 to 4000 keeps the first bytes.
    Block = static_cast<char *>(Ram_Reallocate(Block, 4000));
    ASSERT_NE(Block, nullptr);
    EXPECT_STREQ(Block, "abc");
    EXPECT_EQ(Ram_Reallocate(Block, 0), nullptr);     /* frees */
}

TEST(Ram, OutOfMemoryHandlerRetriesOnlyWhenEnabled)
{
    // Half of the address space, a size no allocator can grant.
    const size_t Impossible = SIZE_MAX / 2;
    // The previous handler is kept so the last line can put it back for later tests.
    RamOutOfMemoryHandler Previous = Ram_SetOutOfMemoryHandler(CountingHandler);

    HandlerCalls = 0;
    HandlerAnswers = 5;
    EXPECT_EQ(Ram_Allocate(Impossible), nullptr);
    // Installing a handler is not enough: the enable counter starts at 0, so the failure is
    // reported with no call.
    EXPECT_EQ(HandlerCalls, 0);          /* enable counter at 0 */

    // The return value is the new counter value, 1. The -1 at the end brings it back to 0.
    EXPECT_EQ(Ram_EnableOutOfMemoryHandler(1), 1);
    HandlerAnswers = 2;                  /* frees twice, then gives up */
    EXPECT_EQ(Ram_Allocate(Impossible), nullptr);
    EXPECT_EQ(HandlerCalls, 3);

    HandlerCalls = 0;
    HandlerAnswers = 0;
    EXPECT_EQ(Ram_AllocateClear(Impossible), nullptr);
    // AllocateClear asks the handler too. Answers are already 0, so there is one call and no
    // retry.
    EXPECT_EQ(HandlerCalls, 1);
    void *Small = Ram_Allocate(16);
    EXPECT_EQ(Ram_Reallocate(Small, Impossible), nullptr);
    // Reallocate also asks once before giving up.
    EXPECT_EQ(HandlerCalls, 2);
    Ram_Free(Small);                     /* a failed resize keeps the block */

    EXPECT_EQ(Ram_EnableOutOfMemoryHandler(-1), 0);
    EXPECT_EQ(Ram_SetOutOfMemoryHandler(Previous), CountingHandler);
}

TEST(Pool, ItemSizesAndBlocks)
{
    // Asks for item size 5, 2 items in the first block and blocks of 3 after it. The size is
    // rounded up to 8.
    Pool *P = Pool_Create(5, 2, 3);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->ItemSize, 8);
    // Free-stack slots, reserved before any item is freed.
    EXPECT_EQ(P->FreeCapacity, 16);

    uint8_t *A = static_cast<uint8_t *>(Pool_Alloc(P));
    uint8_t *B = static_cast<uint8_t *>(Pool_Alloc(P));
    // Items are carved in order from the first block, 8 bytes apart.
    EXPECT_EQ(B, A + 8);                 /* carved in order */
    PoolBlock *First = P->Blocks;
    uint8_t *C = static_cast<uint8_t *>(Pool_Alloc(P));
    ASSERT_NE(C, nullptr);
    // The new block goes at the head of Blocks, so P->Blocks is the newest one.
    EXPECT_NE(P->Blocks, First);         /* a second block of 3 items */
    EXPECT_EQ(P->Blocks->Size, 24);
    EXPECT_EQ(P->LiveCount, 3);

    // The item is dirtied so the zero check on its reuse proves something.
    memset(A, 0xAB, 8);
    EXPECT_EQ(Pool_FreeItem(P, A), 1);
    EXPECT_EQ(Pool_FreeItem(P, C), 1);
    EXPECT_EQ(P->LiveCount, 1);
    // Freed items sit on a stack. C was freed last, so it comes back first.
    EXPECT_EQ(Pool_Alloc(P), C);         /* last in, first out */
    uint8_t *Again = static_cast<uint8_t *>(Pool_Alloc(P));
    EXPECT_EQ(Again, A);
    for (int I = 0; I < 8; I++)
        EXPECT_EQ(Again[I], 0);          /* zeroed when returned */

    Pool_Destroy(&P);
    // Destroy clears the caller's pointer, so a second Destroy sees null and does nothing.
    EXPECT_EQ(P, nullptr);
    Pool_Destroy(&P);
}

TEST(Pool, FreeStackGrows)
{
    // 4-byte items, 100 in the first block, so all 40 allocations come from one block.
    Pool *P = Pool_Create(4, 100, 10);
    void *Items[40];
    for (void *&Item : Items)
        Item = Pool_Alloc(P);
    for (void *Item : Items)
        EXPECT_EQ(Pool_FreeItem(P, Item), 1);
    // 40 frees overflow the starting 16 slots. The test expects 64 afterwards, which doubling (16,
    // 32, 64) gives.
    EXPECT_EQ(P->FreeCapacity, 64);
    EXPECT_EQ(P->FreeCount, 40);
    EXPECT_EQ(P->LiveCount, 0);
    Pool_Destroy(&P);
}

TEST(Pool, ResetReturnsFirstItemOfNewestBlock)
{
    // 12-byte items, so each block is 1024 × 12 = 12288 bytes.
    Pool *P = Pool_Create(12, 1024, 1024);
    for (int I = 0; I < 1024; I++)
        ASSERT_NE(Pool_Alloc(P), nullptr);
    PoolBlock *First = P->Blocks;
    uint8_t *Item1025 = static_cast<uint8_t *>(Pool_Alloc(P));
    ASSERT_NE(P->Blocks, First);
    EXPECT_EQ(P->Blocks->Size, 1024 * 12);
    // The 1025th item is the first item of the second block.
    EXPECT_EQ(Item1025, P->Blocks->Memory);
    memset(Item1025, 0xFF, 12);

    // Reset makes every item free again. The next allocation starts at the newest block's memory
    // and comes back zeroed, even though it was filled with 0xFF.
    Pool_Reset(P);
    EXPECT_EQ(P->LiveCount, 0);
    uint8_t *After = static_cast<uint8_t *>(Pool_Alloc(P));
    EXPECT_EQ(After, P->Blocks->Memory);
    EXPECT_EQ(After[0], 0);
    Pool_Destroy(&P);
}

TEST(Pool, CreateFailsCleanlyWhereverMemoryRunsOut)
{
    /* the pool, its free stack, the block record and the block's items */
    for (int32_t Allowed = 0; Allowed < 4; Allowed++) {
        // Lets the given number of allocations succeed, then fails. 0 to 3 make Pool_Create fail
        // at each of its four allocations in turn.
        Ram_SetFailAfter(Allowed);
        EXPECT_EQ(Pool_Create(8, 4, 4), nullptr);
        // Lifts the limit again so no later allocation fails.
        Ram_SetFailAfter(-1);
    }
    // Exactly enough for creation. The first block holds 4 items, so the fifth needs a new block
    // and fails.
    Ram_SetFailAfter(4);
    Pool *P = Pool_Create(8, 4, 4);
    ASSERT_NE(P, nullptr);
    for (int I = 0; I < 4; I++)
        EXPECT_NE(Pool_Alloc(P), nullptr);
    EXPECT_EQ(Pool_Alloc(P), nullptr);      /* growing needs memory */
    Ram_SetFailAfter(-1);
    // A failed growth leaves the pool usable once memory is back.
    EXPECT_NE(Pool_Alloc(P), nullptr);
    Pool_Destroy(&P);
}

TEST(Pool, ZeroSizeRefused)
{
    EXPECT_EQ(Pool_Create(0, 4, 4), nullptr);
}

// A Grow of 0 or less never adds a block. An Initial of 0 is allowed, but a negative one refuses
// the pool.
TEST(Pool, ItemCountsOfZeroOrLess)
{
    struct Case {
        int32_t Initial, Grow;
        bool    Created;
        int     Items;              /* handed out of five asked for */
    } Cases[] = {
        { 0, 2, true, 5 },          /* starts empty, grows on demand */
        { 0, 0, true, 0 },
        { 3, 0, true, 3 },          /* grows by nothing: full after its first block */
        { 3, -1, true, 3 },
        { -1, 4, false, 0 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Initial << ", " << C.Grow);
        Pool *P = Pool_Create(8, C.Initial, C.Grow);
        ASSERT_EQ(P != nullptr, C.Created);
        if (!P)
            continue;
        int Items = 0;
        for (int I = 0; I < 5; I++) {
            void *Item = Pool_Alloc(P);
            if (!Item)
                break;
            // All 8 bytes are written, so any overlap between items or an item short of 8 bytes
            // would show.
            memset(Item, 0x5A, 8);  /* every byte of an item is the caller's */
            Items++;
        }
        EXPECT_EQ(Items, C.Items);
        // A sixth item comes out only from the pools that can keep growing.
        EXPECT_EQ(Pool_Alloc(P) != nullptr, C.Items == 5);
        Pool_Destroy(&P);
    }
}

TEST(NodePools, ReferenceCountedAndLinkList)
{
    // The pools must not be started when the test begins: other tests must leave the count at 0.
    ASSERT_EQ(NodePools_GetRefCount(), 0);
    EXPECT_EQ(NodePools_GetListPool(), nullptr);
    ASSERT_EQ(NodePools_Startup(), 1);
    // A second Startup only counts up. The pools stay the same, and two Shutdowns are needed.
    ASSERT_EQ(NodePools_Startup(), 1);
    Pool *List = NodePools_GetListPool();
    ASSERT_NE(List, nullptr);
    // The list pool's first block holds 1024 items, and the link and hash pools hold 128.
    EXPECT_EQ(List->Blocks->Size, 1024 * List->ItemSize);
    EXPECT_EQ(NodePools_GetLinkPool()->Blocks->Size, 128 * NodePools_GetLinkPool()->ItemSize);
    EXPECT_EQ(NodePools_GetHashPool()->Blocks->Size, 128 * NodePools_GetHashPool()->ItemSize);

    LinkNode *Head = LinkList_Create();
    ASSERT_NE(Head, nullptr);
    int A = 1, B = 2;
    EXPECT_EQ(LinkList_Peek(Head), nullptr);
    EXPECT_EQ(LinkList_Pop(Head), nullptr);
    EXPECT_EQ(LinkList_Pop(nullptr), nullptr);
    // Push adds at the front, so Peek and Pop see the last value pushed.
    LinkList_Push(Head, &A);
    LinkList_Push(Head, &B);
    EXPECT_EQ(LinkList_Peek(Head), &B);
    EXPECT_EQ(LinkList_Pop(Head), &B);
    LinkList_Push(Head, &B);
    // The head plus two nodes all come from the link pool.
    EXPECT_EQ(NodePools_GetLinkPool()->LiveCount, 3);
    // Destroy returns the head and every remaining node to the pool.
    LinkList_Destroy(Head);
    EXPECT_EQ(NodePools_GetLinkPool()->LiveCount, 0);

    EXPECT_EQ(NodePools_Shutdown(), 1);
    // After the first Shutdown the count is still 1, so the pools survive.
    EXPECT_NE(NodePools_GetListPool(), nullptr);
    EXPECT_EQ(NodePools_Shutdown(), 1);
    EXPECT_EQ(NodePools_GetListPool(), nullptr);
    EXPECT_EQ(NodePools_GetRefCount(), 0);
}

} // namespace

#include "Support/Text.h"
#include "Support/Wildcard.h"

namespace {

// Each case runs in both argument orders, because the comparison must not depend on which side has
// the capital letter.
TEST(Text, EqualNoCaseFoldsAsciiOnly)
{
    struct Case {
        const char *A, *B;
        size_t      Length;
        int         Equal;
    } Cases[] = {
        { "Header", "HEADER", 6, 1 },
        { "WIDTH", "width", 5, 1 },
        { "Bodies", "BODY", 3, 1 },         /* only Length characters count */
        { "Bodies", "BODY", 4, 0 },
        { "ab", "ab", 10, 1 },              /* a shared terminator ends it */
        { "ab", "abc", 10, 0 },
        { "a@", "a`", 2, 0 },               /* '@' and '`' differ by bit 5 but are no letters */
        { "[", "{", 1, 0 },
        { "\xC9", "\xE9", 1, 0 },           /* no folding beyond ASCII */
        { "", "", 0, 1 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " / " + C.B);
        // Only A-Z and a-z are folded, and at most Length characters are compared. A terminator
        // reached by both strings at once ends the comparison as equal.
        EXPECT_EQ(Text_EqualNoCase(C.A, C.B, C.Length), C.Equal);
        EXPECT_EQ(Text_EqualNoCase(C.B, C.A, C.Length), C.Equal);
    }
}

// '*' matches any run of characters, even an empty one, and '?' matches exactly one. Letters must
// match in case, and the whole name must be used up.
TEST(Wildcard, Match)
{
    struct Case {
        const char *Pattern, *Name;
        int         Match;
    } Cases[] = {
        { "*", "anything", 1 },   { "*", "", 1 },          { "a?c", "abc", 1 },
        { "a?c", "ac", 0 },       { "*.txt", "a.txt", 1 }, { "*.txt", "a.txt.bak", 0 },
        { "a*b*c", "aXbYbZc", 1 }, { "a*b*c", "aXbYbZ", 0 }, { "ABC", "abc", 0 },
        { "", "", 1 },            { "", "a", 0 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Pattern) + " / " + C.Name);
        // The name's length is passed separately, here from strlen.
        EXPECT_EQ(Wildcard_Match(C.Pattern, C.Name, strlen(C.Name)), C.Match);
    }
}

} // namespace
