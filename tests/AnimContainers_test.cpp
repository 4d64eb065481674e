/*
 * Time-keyed arrays, event lists and string blocks, with their file forms.
 */
#include "Actor/StrBlock.h"
#include "Actor/TKArray.h"
#include "Actor/TKEvents.h"
#include "AnimTestSupport.h"

#include <math.h>
#include <string.h>

namespace {

// The error log is cleared before each test, so LoggedCodes sees only that test's codes. After
// each test, the allocation-failure setting goes back to -1 and the VFS registry is released.
class AnimContainers : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        Ram_SetFailAfter(-1);
        VFS_ReleaseRegistry();
    }
};

// Inserts the times in the order given, with no index requested. The element bytes beyond each key
// are left as created.
TKArray *ArrayOf(std::initializer_list<float> Times, int32_t ElementSize = 8)
{
    TKArray *Array = TKArray_Create(ElementSize);
    for (float T : Times)
        EXPECT_TRUE(TKArray_Insert(&Array, T, nullptr)) << T;
    return Array;
}

TEST_F(AnimContainers, InsertKeepsKeysApart)
{
    TKArray *Array = ArrayOf({ 1.0f });
    int32_t  Index = -5;
    // A key 0.000005 from an existing one is refused and logs 74. 0.00002 away is accepted, so the
    // spacing limit lies between those two gaps.
    EXPECT_FALSE(TKArray_Insert(&Array, 1.000005f, &Index));
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 74 });
    EXPECT_FALSE(TKArray_Insert(&Array, 1.0f, &Index));
    EXPECT_TRUE(TKArray_Insert(&Array, 1.00002f, &Index));
    // Index reports where the new key went: 1.00002 sorts after 1.0.
    EXPECT_EQ(Index, 1);
    /* Just below a key is as close as just above it. */
    EXPECT_FALSE(TKArray_Insert(&Array, 0.999995f, &Index));
    // NaN cannot be ordered, so it is refused like a near duplicate.
    EXPECT_FALSE(TKArray_Insert(&Array, nanf(""), &Index));
    EXPECT_TRUE(TKArray_Insert(&Array, 0.99998f, &Index));
    EXPECT_EQ(Index, 0);
    EXPECT_EQ(TKArray_Count(Array), 3);
    EXPECT_TRUE(TKArray_IsOrdered(Array));
    TKArray_Destroy(&Array);
    // Destroy clears the caller's pointer as well as freeing the array.
    EXPECT_EQ(Array, nullptr);
}

TEST_F(AnimContainers, FindGivesTheKeyAtOrBefore)
{
    // The keys are inserted out of order and stored sorted, so the indices below refer to 0, 1 and
    // 2.
    TKArray *Array = ArrayOf({ 2.0f, 0.0f, 1.0f });
    const struct {
        float   Time;
        int32_t Index;
    } Cases[] = { { -0.5f, -1 }, { 0.0f, 0 }, { 0.5f, 0 }, { 1.0f, 1 }, { 1.99f, 1 }, { 2.0f, 2 }, { 7.0f, 2 } };
    for (const auto &C : Cases)
        EXPECT_EQ(TKArray_Find(Array, C.Time), C.Index) << C.Time;
    TKArray *Empty = TKArray_Create(4);
    EXPECT_EQ(TKArray_Find(Empty, 1.0f), -1);
    TKArray_Destroy(&Array);
    TKArray_Destroy(&Empty);
}

TEST_F(AnimContainers, InsertAndRemoveMoveTheUserData)
{
    TKArray *Array = TKArray_Create(8);
    for (int32_t I : { 3, 1, 4, 0, 2 }) {
        int32_t Index;
        ASSERT_TRUE(TKArray_Insert(&Array, (float)I, &Index));
        // The key's own value is stored in bytes 4..7 of its element. This shows the payload
        // moving with its key as later inserts shift elements.
        memcpy((char *)TKArray_Element(Array, Index) + 4, &I, 4);
    }
    // Removing index 2 drops key 2 and closes the gap. Index 4 is then out of range, since only
    // four remain.
    ASSERT_TRUE(TKArray_Remove(&Array, 2));
    EXPECT_FALSE(TKArray_Remove(&Array, 4));
    ASSERT_EQ(TKArray_Count(Array), 4);
    const int32_t Expected[] = { 0, 1, 3, 4 };
    for (int32_t I = 0; I < 4; I++) {
        int32_t Value;
        memcpy(&Value, (char *)TKArray_Element(Array, I) + 4, 4);
        EXPECT_EQ(Value, Expected[I]);
        EXPECT_EQ(TKArray_Time(Array, I), (float)Expected[I]);
    }
    TKArray_Destroy(&Array);
}

// Gaps may differ by up to 0.0001. For 0, 0.5, 1.00005 the gaps differ by 0.00005, which passes;
// with 1.0002 they differ by 0.0002, which fails. Arrays with no key or one key count as uniform.
TEST_F(AnimContainers, UniformTimes)
{
    const struct {
        std::initializer_list<float> Times;
        bool                         Uniform;
    } Cases[] = {
        { {}, true }, { { 5.0f }, true }, { { 0.0f, 1.0f }, true }, { { 0.0f, 1.0f, 2.0f, 3.0f }, true },
        { { 0.0f, 1.0f, 2.5f }, false }, { { 0.0f, 0.5f, 1.00005f }, true }, { { 0.0f, 0.5f, 1.0002f }, false },
    };
    for (const auto &C : Cases) {
        TKArray *Array = ArrayOf(C.Times);
        EXPECT_EQ(TKArray_IsUniform(Array, 0.0001f) != 0, C.Uniform) << C.Times.size();
        TKArray_Destroy(&Array);
    }
}

TEST_F(AnimContainers, ArrayBinaryFormIsItsImage)
{
    TKArray *Array = ArrayOf({ 0.25f, 0.5f }, 12);
    Bytes    Data  = WriteToMemory([&](VFSFile *F) { return TKArray_Write(Array, F); });
    // The image is two int32 words, count and element size, followed by count times size bytes: 8
    // + 2 x 12 = 32.
    ASSERT_EQ(Data.size(), 8u + 2 * 12);
    int32_t Words[2];
    memcpy(Words, Data.data(), 8);
    EXPECT_EQ(Words[0], 2);
    EXPECT_EQ(Words[1], 12);
    TKArray *Back = ReadFromMemory(TKArray_Read, Data);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(TKArray_Count(Back), 2);
    EXPECT_EQ(TKArray_Time(Back, 1), 0.5f);
    TKArray_Destroy(&Back);
    TKArray_Destroy(&Array);
}

/* Headers that claim more than the file holds, or sizes no array has. */
TEST_F(AnimContainers, ArrayReaderRefusesImpossibleSizes)
{
    const struct {
        int32_t Count, Size, Extra;
    } Cases[] = { { 1, 8, 4 }, { -1, 8, 0 }, { 0x7FFFFFFF, 8, 64 }, { 2, 2, 4 }, { 1, 0, 0 },
                  { 1, 0x10000000, 64 }, { 0x10000, 0x10000, 64 } };
    for (const auto &C : Cases) {
        Bytes Data(8 + C.Extra, 0);
        memcpy(Data.data(), &C.Count, 4);
        memcpy(Data.data() + 4, &C.Size, 4);
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(TKArray_Read, Data), nullptr) << C.Count << " " << C.Size;
        // Each refusal logs exactly one code, -1.
        EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ -1 });
    }
}

TKEvents *EventsOf(std::initializer_list<std::pair<float, const char *>> List)
{
    TKEvents *Events = TKEvents_Create();
    for (const auto &E : List)
        EXPECT_TRUE(TKEvents_Insert(Events, E.first, E.second));
    return Events;
}

TEST_F(AnimContainers, EventTextFollowsTheTimes)
{
    TKEvents *Events = EventsOf({ { 0.5f, "a" }, { 0.2f, "bc" } });
    Bytes     Data   = WriteToMemory([&](VFSFile *F) { return TKEvents_WriteBinary(Events, F); });
    /* tag, version, text size 5, "bc\0a\0", then the keys. */
    ASSERT_EQ(Data.size(), 4u + 4 + 4 + 5 + 8 + 16);
    // The text is laid out in time order, not insert order: "bc" (0.2) sits at offset 0 and "a"
    // (0.5) at offset 3.
    EXPECT_EQ(AsText(Bytes(Data.begin() + 12, Data.begin() + 17)), std::string("bc\0a\0", 5));
    int32_t TextSize;
    memcpy(&TextSize, Data.data() + 8, 4);
    EXPECT_EQ(TextSize, 5);

    // The text form gives each key as its time and text offset, followed by its string on a line
    // of its own.
    EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); })),
              "TKEV 0.F0\nDataSize 5\nTimeKeys 2\n0.200000 0\nbc\n0.500000 3\na\n");
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, IterationTakesStartButNotEnd)
{
    TKEvents *Events = EventsOf({ { 0.5f, "a" }, { 0.2f, "bc" }, { 0.9f, "d" } });
    const struct {
        float       Start, End;
        const char *Expected;
    } Cases[] = { { 0.2f, 0.5f, "bc" }, { 0.0f, 1.0f, "bc a d" }, { 0.200005f, 0.6f, "bc a" },
                  { 0.21f, 0.9f, "a" }, { 0.95f, 5.0f, "" }, { 0.5f, 0.50001f, "" }, { -3.0f, 0.0f, "" } };
    for (const auto &C : Cases) {
        std::string Seen;
        float       Time;
        const char *String;
        TKEvents_IterStart(Events, C.Start, C.End);
        while (TKEvents_IterNext(Events, &Time, &String))
            Seen += (Seen.empty() ? "" : " ") + std::string(String);
        EXPECT_EQ(Seen, C.Expected) << C.Start << ".." << C.End;
        // When the iteration runs out, String is set to null, not left at the last event.
        EXPECT_EQ(String, nullptr);
    }
    /* An edit ends the iteration. */
    TKEvents_IterStart(Events, 0.0f, 1.0f);
    ASSERT_TRUE(TKEvents_Insert(Events, 0.1f, "z"));
    float       Time;
    const char *String;
    EXPECT_FALSE(TKEvents_IterNext(Events, &Time, &String));
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, DeleteRemovesTextAndKey)
{
    TKEvents *Events = EventsOf({ { 0.5f, "a" }, { 0.2f, "bc" }, { 0.9f, "def" } });
    // Delete needs a key at the given time. 0.3 matches none and logs 84. 0.500005 is close enough
    // to delete the key at 0.5.
    EXPECT_FALSE(TKEvents_Delete(Events, 0.3f));
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 84 });
    EXPECT_FALSE(TKEvents_Delete(Events, 0.1f));
    EXPECT_TRUE(TKEvents_Delete(Events, 0.500005f));
    // The text is compacted after the delete. "bc" and "def" with their terminators take 3 + 4 = 7
    // bytes, and "def" moves to offset 3.
    EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); })),
              "TKEV 0.F0\nDataSize 7\nTimeKeys 2\n0.200000 0\nbc\n0.900000 3\ndef\n");
    float First, Last;
    ASSERT_TRUE(TKEvents_Extents(Events, &First, &Last));
    EXPECT_EQ(First, 0.2f);
    EXPECT_EQ(Last, 0.9f);
    EXPECT_TRUE(TKEvents_Delete(Events, 0.2f));
    EXPECT_TRUE(TKEvents_Delete(Events, 0.9f));
    // Extents fails once no key is left, and the emptied list still accepts new events.
    EXPECT_FALSE(TKEvents_Extents(Events, &First, &Last));
    EXPECT_TRUE(TKEvents_Insert(Events, 1.0f, "again"));
    EXPECT_EQ(TKEvents_Count(Events), 1);
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, EventFormsRoundTrip)
{
    // These events cover an empty string, a negative time and a fractional time. Each must come
    // back through both forms unchanged.
    TKEvents *Events = EventsOf({ { 0.0f, "" }, { 1.25f, "step left" }, { -2.5f, "x" }, { 100.125f, "sound 7" } });
    for (auto Write : { TKEvents_WriteText, TKEvents_WriteBinary }) {
        Bytes     Data = WriteToMemory([&](VFSFile *F) { return Write(Events, F); });
        TKEvents *Back = ReadFromMemory(TKEvents_Read, Data);
        ASSERT_NE(Back, nullptr);
        // The read-back list, written again the same way, must give identical bytes.
        EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Write(Back, F); }), Data);
        /* The read list edits like the original. */
        EXPECT_TRUE(TKEvents_Insert(Back, 50.0f, "mid"));
        EXPECT_TRUE(TKEvents_Delete(Back, 1.25f));
        TKEvents_Destroy(&Back);
    }
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, TextEventsHoldLessThan256Bytes)
{
    std::string Long(200, 'e');
    TKEvents   *Events = EventsOf({ { 1.0f, Long.c_str() }, { 2.0f, std::string(54, 'f').c_str() } });
    /* 201 + 55 = 256 bytes of text: the reader would refuse them, so the
       writer does. */
    bool  Written = true;
    Bytes Text = WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); }, &Written);
    EXPECT_FALSE(Written);
    EXPECT_TRUE(Logged(88));
    Bytes     Binary = WriteToMemory([&](VFSFile *F) { return TKEvents_WriteBinary(Events, F); });
    TKEvents *Back   = ReadFromMemory(TKEvents_Read, Binary);
    EXPECT_NE(Back, nullptr);
    TKEvents_Destroy(&Back);
    ASSERT_TRUE(TKEvents_Delete(Events, 2.0f));
    // 201 + 54 = 255 bytes of text, one under the limit, so the text form is written and reads
    // back.
    ASSERT_TRUE(TKEvents_Insert(Events, 2.0f, std::string(53, 'f').c_str()));
    Text = WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); });
    Back = ReadFromMemory(TKEvents_Read, Text);
    EXPECT_NE(Back, nullptr);
    TKEvents_Destroy(&Back);
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, EventStringsWithLineBreaksAreNotWrittenAsText)
{
    TKEvents *Events = EventsOf({ { 1.0f, "two\nlines" } });
    bool      Ok     = true;
    // The text form puts each string on its own line, so an embedded newline is refused with code
    // 88.
    WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); }, &Ok);
    EXPECT_FALSE(Ok);
    EXPECT_TRUE(Logged(88));
    TKEvents_Destroy(&Events);
}

TEST_F(AnimContainers, DamagedEventTextIsRefused)
{
    // In order, the cases are: wrong tag; wrong or unreadable version; negative or oversized
    // DataSize; wrong keyword; fewer keys than claimed, an absurd count or a negative one; a
    // non-numeric time; an offset that is not at a string start; text that does not match
    // DataSize; a repeated time and a NaN time; and truncated headers.
    const char *Cases[] = {
        "TKEX 0.F0\nDataSize 2\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F1\nDataSize 2\nTimeKeys 1\n0.5 0\na\n",
        "TKEV zz\nDataSize 2\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize -2\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize 256\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F0\nDataLength 2\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys 2\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys 99999999\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys -1\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys 1\nhalf 0\na\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys 1\n0.5 1\na\n",
        "TKEV 0.F0\nDataSize 2\nTimeKeys 1\n0.5 0\nab\n",
        "TKEV 0.F0\nDataSize 3\nTimeKeys 1\n0.5 0\na\n",
        "TKEV 0.F0\nDataSize 4\nTimeKeys 2\n0.5 0\na\n0.5 2\nb\n",
        "TKEV 0.F0\nDataSize 4\nTimeKeys 2\n0.5 0\na\nnan 2\nb\n",
        "TKEV",
        "TK",
    };
    for (const char *C : Cases) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(TKEvents_Read, AsBytes(C)), nullptr) << C;
        EXPECT_TRUE(Logged(87)) << C;
    }
    /* Carriage returns and keywords in any case are accepted. */
    TKEvents *Events = ReadFromMemory(TKEvents_Read, AsBytes("TKEV 0.F0\r\ndatasize 2\r\nTIMEKEYS 1\r\n+0.5 0\r\na\r\n"));
    ASSERT_NE(Events, nullptr);
    EXPECT_EQ(TKEvents_Count(Events), 1);
    TKEvents_Destroy(&Events);
}

// Lays out the binary event form by hand: the "TKEB" tag, the version and text size, the text,
// then the key array's count and element size, then the raw keys.
Bytes EventBinary(int32_t Version, const std::string &Text, std::vector<TKEventKey> Keys, int32_t ElementSize = 8)
{
    Bytes   Data = AsBytes("TKEB");
    int32_t Words[] = { Version, (int32_t)Text.size() };
    Data.insert(Data.end(), (uint8_t *)Words, (uint8_t *)(Words + 2));
    Data.insert(Data.end(), Text.begin(), Text.end());
    int32_t Header[] = { (int32_t)Keys.size(), ElementSize };
    Data.insert(Data.end(), (uint8_t *)Header, (uint8_t *)(Header + 2));
    Data.insert(Data.end(), (uint8_t *)Keys.data(), (uint8_t *)(Keys.data() + Keys.size()));
    return Data;
}

TEST_F(AnimContainers, DamagedEventBinaryIsRefused)
{
    const std::string AB("a\0b\0", 4);
    // With version 240, two keys and offsets 0 and 2 into "a\0b\0", the list is read.
    TKEvents *Good = ReadFromMemory(TKEvents_Read, EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, 2 } }));
    EXPECT_NE(Good, nullptr);
    TKEvents_Destroy(&Good);
    ErrorLog_Clear();
    const struct {
        Bytes                Data;
        std::vector<int32_t> Codes;
    } Cases[] = {
        { EventBinary(241, AB, { { 0.1f, 0 }, { 0.2f, 2 } }), { -1, 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, 3 } }), { 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, 4 } }), { 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, -70 } }), { 87 } },
        { EventBinary(240, AB, { { 0.1f, 2 }, { 0.2f, 0 } }), { 87 } },
        { EventBinary(240, AB, { { 0.3f, 0 }, { 0.2f, 2 } }), { 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 } }), { 87 } },
        { EventBinary(240, std::string("ab", 2), { { 0.1f, 0 } }), { 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, 2 } }, 12), { -1, 87 } },
        { EventBinary(240, AB, { { 0.1f, 0 } }, 4), { 87 } },
    };
    Bytes Short = EventBinary(240, AB, { { 0.1f, 0 }, { 0.2f, 2 } });
    // Dropping the last byte cuts the final key short.
    Short.pop_back();
    EXPECT_EQ(ReadFromMemory(TKEvents_Read, Short), nullptr);
    for (const auto &C : Cases) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(TKEvents_Read, C.Data), nullptr);
        EXPECT_EQ(LoggedCodes(), C.Codes);
    }
    /* A text size beyond the file. */
    Bytes Huge = EventBinary(240, "", {});
    int32_t Big = 0x7FFFFFF0;
    // The text size field sits at bytes 8..11, after the tag and version. A size near 2^31 must be
    // refused without the reader trying to hold that much text.
    memcpy(Huge.data() + 8, &Big, 4);
    EXPECT_EQ(ReadFromMemory(TKEvents_Read, Huge), nullptr);
}

StrBlock *BlockOf(std::initializer_list<const char *> Strings)
{
    StrBlock *Block = StrBlock_Create();
    for (const char *S : Strings)
        EXPECT_TRUE(StrBlock_Append(&Block, S));
    return Block;
}

TEST_F(AnimContainers, StringBlockChecksumAndBinaryForm)
{
    StrBlock *Block = BlockOf({ "a", "bc" });
    EXPECT_EQ(StrBlock_Checksum(Block), 1464u);
    Bytes Data = WriteToMemory([&](VFSFile *F) { return StrBlock_WriteBinary(Block, F); });
    // A 4-byte tag plus 21 further bytes, checked byte for byte below.
    ASSERT_EQ(Data.size(), 4u + 21);
    const uint8_t Expected[] = { 'S', 'B', 'K', 'B', 2, 0, 0, 0, 13, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 'a', 0, 'b', 'c', 0 };
    EXPECT_EQ(Data, Bytes(Expected, Expected + sizeof(Expected)));
    EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return StrBlock_WriteText(Block, F); })),
              "SBLK 0.F0\nStrings 2\na\nbc\n");
    StrBlock *Empty = StrBlock_Create();
    // An empty block checksums to 0.
    EXPECT_EQ(StrBlock_Checksum(Empty), 0u);
    StrBlock_Destroy(&Empty);
    StrBlock_Destroy(&Block);
    /* Signed bytes: a character above 127 counts negative. */
    StrBlock *High = BlockOf({ "\xC3\xA9" });
    EXPECT_EQ(StrBlock_Checksum(High), (uint32_t)((-61 - 87) * 3));
    StrBlock_Destroy(&High);
}

TEST_F(AnimContainers, StringLengthLimit)
{
    StrBlock   *Block = StrBlock_Create();
    // A string of 254 characters is the longest accepted. One of 255 characters is refused with
    // code 92 and leaves the block unchanged.
    std::string Max(254, 'n'), Over(255, 'n');
    EXPECT_TRUE(StrBlock_Append(&Block, Max.c_str()));
    EXPECT_FALSE(StrBlock_Append(&Block, Over.c_str()));
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 92 });
    EXPECT_EQ(StrBlock_Count(Block), 1);
    // The longest string must survive the text and the binary form alike.
    for (auto Write : { StrBlock_WriteText, StrBlock_WriteBinary }) {
        Bytes     Data = WriteToMemory([&](VFSFile *F) { return Write(Block, F); });
        StrBlock *Back = ReadFromMemory(StrBlock_Read, Data);
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(StrBlock_Get(Back, 0), Max);
        StrBlock_Destroy(&Back);
    }
    StrBlock_Destroy(&Block);
}

TEST_F(AnimContainers, RemoveFindAndGet)
{
    StrBlock *Block = BlockOf({ "root", "", "spine", "root", "head" });
    int32_t   Index = -1;
    // Find returns the first match, so the duplicate "root" gives 0, not 3. The empty string can
    // be found too.
    EXPECT_TRUE(StrBlock_Find(Block, "root", &Index));
    EXPECT_EQ(Index, 0);
    EXPECT_TRUE(StrBlock_Find(Block, "", &Index));
    EXPECT_EQ(Index, 1);
    // Matching is case sensitive.
    EXPECT_FALSE(StrBlock_Find(Block, "Root", &Index));
    // Remove returns the count left after removing.
    EXPECT_EQ(StrBlock_Remove(&Block, 0), 4);
    EXPECT_EQ(StrBlock_Remove(&Block, 2), 3);
    EXPECT_TRUE(StrBlock_IsValid(Block));
    const char *Expected[] = { "", "spine", "head" };
    for (int32_t I = 0; I < 3; I++)
        EXPECT_STREQ(StrBlock_Get(Block, I), Expected[I]);
    EXPECT_EQ(StrBlock_Get(Block, 3), nullptr);
    StrBlock *Fresh = BlockOf({ "", "spine", "head" });
    // After removals, the checksum equals that of a block built fresh from the remaining strings.
    EXPECT_EQ(StrBlock_Checksum(Block), StrBlock_Checksum(Fresh));
    StrBlock_Destroy(&Fresh);
    Bytes     Data = WriteToMemory([&](VFSFile *F) { return StrBlock_WriteBinary(Block, F); });
    StrBlock *Back = ReadFromMemory(StrBlock_Read, Data);
    ASSERT_NE(Back, nullptr);
    EXPECT_STREQ(StrBlock_Get(Back, 1), "spine");
    EXPECT_TRUE(StrBlock_Append(&Back, "tail"));
    EXPECT_STREQ(StrBlock_Get(Back, 3), "tail");
    StrBlock_Destroy(&Back);
    while (StrBlock_Count(Block) > 0)
        StrBlock_Remove(&Block, StrBlock_Count(Block) - 1);
    // An empty block's binary form is the tag plus two words, 12 bytes.
    EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return StrBlock_WriteBinary(Block, F); }).size(), 12u);
    StrBlock_Destroy(&Block);
}

// INT32_MIN as Size means the size word is computed: 4 bytes per offset plus the string bytes.
Bytes BlockBinary(int32_t Count, std::vector<int32_t> Offsets, const std::string &Strings, int32_t Size = INT32_MIN)
{
    Bytes   Data = AsBytes("SBKB");
    int32_t Words[] = { Count, Size != INT32_MIN ? Size : (int32_t)(4 * Offsets.size() + Strings.size()) };
    Data.insert(Data.end(), (uint8_t *)Words, (uint8_t *)(Words + 2));
    Data.insert(Data.end(), (uint8_t *)Offsets.data(), (uint8_t *)(Offsets.data() + Offsets.size()));
    Data.insert(Data.end(), Strings.begin(), Strings.end());
    return Data;
}

TEST_F(AnimContainers, DamagedStringBlocksAreRefused)
{
    const std::string ABC("a\0bc\0", 5);
    // Two 4-byte offsets take 8 bytes, so the first string starts at 8. "a\0" is 2 bytes, putting
    // the second string at 10.
    StrBlock         *Good = ReadFromMemory(StrBlock_Read, BlockBinary(2, { 8, 10 }, ABC));
    ASSERT_NE(Good, nullptr);
    StrBlock_Destroy(&Good);
    const struct {
        Bytes   Data;
        int32_t Code;
    } Cases[] = {
        { BlockBinary(2, { 8, 11 }, ABC), 95 },
        { BlockBinary(2, { 8, 1000 }, ABC), 95 },
        { BlockBinary(2, { 8, -4 }, ABC), 95 },
        { BlockBinary(2, { 10, 8 }, ABC), 95 },
        { BlockBinary(2, { 8, 10 }, std::string("a\0bcd", 5)), 95 },
        { BlockBinary(3, { 8, 10 }, ABC), 95 },
        { BlockBinary(-1, { 8, 10 }, ABC), 95 },
        { BlockBinary(2, { 8, 10 }, ABC, 99), 95 },
        { BlockBinary(2, { 8, 10 }, ABC, -9), 95 },
        { BlockBinary(0, {}, "", 4), 95 },
        { BlockBinary(1, { 4 }, std::string(255, 'x') + '\0'), 95 },
        { AsBytes("SBKB\x01"), 93 },
        { AsBytes("SBXX"), 95 },
        { AsBytes("SBLK zz\n"), 93 },
        { AsBytes("SBLK 0.F0\nStrings 3\na\nb\n"), 95 },
        { AsBytes("SBLK 0.F0\nStrings -3\n"), 95 },
        { AsBytes("SBLK 0.F0\nNothing 3\n"), 95 },
        { AsBytes("SBLK 0.F0\nStrings 1\n" + std::string(256, 'y') + "\n"), 95 },
    };
    for (const auto &C : Cases) {
        ErrorLog_Clear();
        // The case's position in the table labels each failure message.
        size_t Case = &C - Cases;
        EXPECT_EQ(ReadFromMemory(StrBlock_Read, C.Data), nullptr) << Case;
        ASSERT_FALSE(LoggedCodes().empty()) << Case;
        // Only the last code is checked, since a refusal may log more than one.
        EXPECT_EQ(LoggedCodes().back(), C.Code) << Case;
    }
}

TEST_F(AnimContainers, StringBlockTextReaderSkipsToStrings)
{
    // Lines before the Strings keyword are skipped, and the keyword matches in any case. A blank
    // line after "hip" is read as an empty string.
    StrBlock *Block = ReadFromMemory(StrBlock_Read, AsBytes("SBLK 0.F0\r\nComment\nSTRINGS 2\r\nhip\r\n\n"));
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(StrBlock_Count(Block), 2);
    EXPECT_STREQ(StrBlock_Get(Block, 0), "hip");
    EXPECT_STREQ(StrBlock_Get(Block, 1), "");
    StrBlock_Destroy(&Block);
    /* An older version holds no strings. */
    Block = ReadFromMemory(StrBlock_Read, AsBytes("SBLK 0.EF\nStrings 2\na\nb\n"));
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(StrBlock_Count(Block), 0);
    StrBlock_Destroy(&Block);
}

TEST_F(AnimContainers, TextFormsIgnoreADecimalCommaLocale)
{
    DecimalCommaLocale German;
    if (!German.Active)
        GTEST_SKIP() << "no German locale could be built";
    char Probe[32];
    // This checks that the locale really does print a comma, so the test proves something when it
    // runs.
    snprintf(Probe, sizeof(Probe), "%f", 0.5);
    ASSERT_STREQ(Probe, "0,500000");
    TKEvents *Events = EventsOf({ { 0.75f, "tap" }, { 12.5f, "clap" } });
    Bytes     Text   = WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); });
    // Times are still written with a point while the comma locale is active, and they read back
    // exactly.
    EXPECT_EQ(AsText(Text), "TKEV 0.F0\nDataSize 9\nTimeKeys 2\n0.750000 0\ntap\n12.500000 4\nclap\n");
    TKEvents *Back = ReadFromMemory(TKEvents_Read, Text);
    ASSERT_NE(Back, nullptr);
    float First, Last;
    ASSERT_TRUE(TKEvents_Extents(Back, &First, &Last));
    EXPECT_EQ(First, 0.75f);
    EXPECT_EQ(Last, 12.5f);
    TKEvents_Destroy(&Back);
    TKEvents_Destroy(&Events);
    /* A comma is not a decimal point in these files. */
    EXPECT_EQ(ReadFromMemory(TKEvents_Read, AsBytes("TKEV 0.F0\nDataSize 2\nTimeKeys 1\n0,5 0\na\n")), nullptr);
}

TEST_F(AnimContainers, CreatorsAndReadersSurviveAllocationFailure)
{
    TKEvents *Events = EventsOf({ { 0.5f, "a" }, { 0.2f, "bc" }, { 0.9f, "def" } });
    StrBlock *Block  = BlockOf({ "one", "two", "three" });
    const Bytes Inputs[] = {
        WriteToMemory([&](VFSFile *F) { return TKEvents_WriteText(Events, F); }),
        WriteToMemory([&](VFSFile *F) { return TKEvents_WriteBinary(Events, F); }),
        WriteToMemory([&](VFSFile *F) { return StrBlock_WriteText(Block, F); }),
        WriteToMemory([&](VFSFile *F) { return StrBlock_WriteBinary(Block, F); }),
    };
    for (size_t I = 0; I < 4; I++) {
        // Each input is read under Starved with the allowance FailEverywhere supplies. A failed
        // read must leave nothing behind, and a successful read is destroyed. Each input must fail
        // at least once.
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = OpenMemory(Inputs[I]);
            void    *Read;
            {
                Starved S(Allowed);
                // The first two inputs are event lists; the other two are string blocks.
                Read = (I < 2) ? (void *)TKEvents_Read(File) : (void *)StrBlock_Read(File);
            }
            // The memory file is closed after Starved has gone out of scope.
            VFS_Close(File);
            if (!Read)
                return false;
            if (I < 2)
                TKEvents_Destroy((TKEvents **)&Read);
            else
                StrBlock_Destroy((StrBlock **)&Read);
            return true;
        });
        EXPECT_GT(Failures, 0) << I;
    }
    EXPECT_GT(FailEverywhere([&](int32_t Allowed) {
                  Starved   S(Allowed);
                  TKEvents *E = TKEvents_Create();
                  // Each step runs only when the one before it succeeded. Destroy is called either
                  // way, even if creation failed and E is null.
                  bool      Ok = E && TKEvents_Insert(E, 1.0f, "x") && TKEvents_Insert(E, 0.5f, "yy");
                  if (Ok) {
                      EXPECT_EQ(TKEvents_Count(E), 2);
                  }
                  TKEvents_Destroy(&E);
                  return Ok;
              }),
              0);
    TKEvents_Destroy(&Events);
    StrBlock_Destroy(&Block);
}

} // namespace
