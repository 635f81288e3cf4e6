/*
 * Tests reading RIFF files through CRIFFFile and CRIFFReader. On construction the file is checked
 * for its RIFF header, its size and its form type. The reader then walks the chunks, asking each
 * list description to make an object for every sub-chunk by tag and position, and each leaf object
 * fills one of the test's variables. A fixture writes bytes built by test helpers to a temporary
 * file and opens it read-only. A faulty wrapper counts calls and fails reads at a chosen position,
 * to show that reading ahead gives the same bytes, positions and failures as reading straight from
 * the file.
 */
#include "BoolChunk.h"
#include "FaultyStorageFile.h"
#include "FirmwareImageWriter.h"
#include "PosixStorageFile.h"
#include "RIFFFile.h"
#include "RIFFReader.h"
#include "RIFFTag.h"
#include "RawDataChunk.h"
#include "StorageBadFormType.h"
#include "StorageBadRIFF.h"
#include "StorageManager.h"
#include "StorageNestingErr.h"
#include "UInt32Chunk.h"
#include "UInt8Chunk.h"
#include "WStringChunk.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

using namespace NKDATest;

namespace {

// The form type of the files written here; passing 0 instead accepts any form.
constexpr uint32_t kForm = RIFFTag("test");

// A list description that records every sub-chunk met and makes the
// descriptions it was given makers for.
class CTestList : public CRIFFChunk
{
public:
    explicit CTestList(uint32_t inTag) : CRIFFChunk(inTag) {}

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }

    // Records every tag together with its position among all sub-chunks, including unknown ones.
    // It returns a new object from the matching maker, or null for a tag with no maker, and the
    // reader then skips that chunk. The reader deletes the objects it receives.
    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool) override
    {
        mMet.emplace_back(inTag, inNth);
        const auto maker = mMakers.find(inTag);
        return maker == mMakers.end() ? nullptr : maker->second();
    }

    // The makers capture the test's variables by reference, so leaf objects write straight into
    // them.
    std::map<uint32_t, std::function<CRIFFChunk*()>> mMakers;
    std::vector<std::pair<uint32_t, int32_t>> mMet;
};

class RIFFTest : public ::testing::Test
{
protected:
    // Every test needs the temporary directory; without it the test stops here.
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    std::string Path() const { return mDir.path().toStdString() + "/file.riff"; }

    // Each call rewrites the same path with new bytes and replaces the file held in mFile.
    CStorageFile& Open(const std::vector<uint8_t>& inBytes)
    {
        EXPECT_TRUE(WriteFileBytes(Path(), inBytes));
        mFile = std::make_unique<CPosixStorageFile>(CStoragePath(mDir.path().toStdWString() + L"/file.riff"),
                                                    CStorageManager::kOpenReadOnly);
        return *mFile;
    }

    // The RIFF file and the reader exist only for this call; after it, only root and the captured
    // variables hold results.
    void Read(const std::vector<stTestChunk>& inChunks, CRIFFChunk& ioRoot)
    {
        CRIFFFile riff(Open(RIFFBytes("test", inChunks)), kForm);
        CRIFFReader reader(riff);
        reader.Visit(ioRoot);
    }

    QTemporaryDir mDir;
    std::unique_ptr<CStorageFile> mFile;
};

// The bytes of a literal, embedded zeros included.
template <size_t N>
std::vector<uint8_t> Text(const char (&inText)[N])
{
    // N - 1 drops the NUL that the literal adds at its end but keeps any zeros written inside it.
    return std::vector<uint8_t>(inText, inText + N - 1);
}

TEST_F(RIFFTest, FilesThatAreNoRIFFAreRefusedOnConstruction)
{
    // Byte 4 is the low byte of the little-endian size, so adding 1 makes the header claim one
    // byte more than the file holds.
    std::vector<uint8_t> claimsTooMuch = RIFFBytes("test", {U32Leaf("aaaa", 1)});
    claimsTooMuch[4] += 1;
    // An empty file, a bare tag, a size field cut to three bytes, a LIST tag where RIFF belongs,
    // and a size larger than the file.
    const std::vector<std::vector<uint8_t>> cases = {
        {}, Text("RIFF"), Text("RIFF\x04\x00\x00"), Text("LIST\x04\x00\x00\x00test"), claimsTooMuch,
    };
    for (const auto& bytes : cases) {
        EXPECT_THROW(CRIFFFile(Open(bytes), kForm), CStorageBadRIFF) << bytes.size() << " bytes";
    }

    // A file that cannot be opened is reported as bad RIFF too.
    CPosixStorageFile missing(CStoragePath(L"/nonexistent/file.riff"), CStorageManager::kOpenReadOnly);
    EXPECT_THROW(CRIFFFile(missing, kForm), CStorageBadRIFF);
}

TEST_F(RIFFTest, FormTypeMustMatchUnlessAnyIsAccepted)
{
    const std::vector<uint8_t> other = RIFFBytes("othr", {});
    EXPECT_THROW(CRIFFFile(Open(other), kForm), CStorageBadFormType);
    // A size of 2 leaves room for only part of a form type, which counts as a wrong form type
    // rather than a bad file.
    EXPECT_THROW(CRIFFFile(Open(Text("RIFF\x02\x00\x00\x00te")), kForm), CStorageBadFormType);

    CRIFFFile any(Open(other), 0);
    // Construction leaves the position at 12, past the tag, the size and the form type. For an
    // empty form the limit is 12 as well.
    EXPECT_EQ(any.GetPosition(), 12u);
    CRIFFFile right(Open(RIFFBytes("test", {})), kForm);
    EXPECT_EQ(right.GetPosition(), 12u);
    EXPECT_EQ(right.GetLimit(), 12u);
}

TEST_F(RIFFTest, FileOfFourGiBOrMoreIsNoRIFF)
{
    Open(RIFFBytes("test", {}));
    // Extends the file to 2^32 bytes, more than a 32-bit RIFF size can describe.
    ASSERT_EQ(truncate(Path().c_str(), 0x100000000ll), 0);
    EXPECT_THROW(CRIFFFile(*mFile, kForm), CStorageBadRIFF);
}

TEST_F(RIFFTest, ReadsLeavesSkipsPadBytesAndCountsUnknownChunks)
{
    uint32_t word = 0;
    uint8_t byte = 0;
    bool one = false;
    bool two = true;
    uint8_t odd[3] = {};
    uint32_t oddCount = 0;
    CTestList root(RIFFTag("root"));
    root.mMakers[RIFFTag("u32 ")] = [&] { return new CUInt32Chunk(RIFFTag("u32 "), word); };
    root.mMakers[RIFFTag("odd ")] = [&] { return new CRawDataChunk(RIFFTag("odd "), odd, sizeof(odd), &oddCount); };
    root.mMakers[RIFFTag("u8  ")] = [&] { return new CUInt8Chunk(RIFFTag("u8  "), byte); };
    root.mMakers[RIFFTag("one ")] = [&] { return new CBoolChunk(RIFFTag("one "), one); };
    root.mMakers[RIFFTag("two ")] = [&] { return new CBoolChunk(RIFFTag("two "), two); };

    Read({U32Leaf("u32 ", 0x12345678), Leaf("odd ", {1, 2, 3}), Leaf("????", {9}), U8Leaf("u8  ", 0xAB),
          U8Leaf("one ", 1), U8Leaf("two ", 2)},
         root);

    EXPECT_EQ(word, 0x12345678u);
    // The raw leaf reports how many bytes it actually stored.
    EXPECT_EQ(oddCount, 3u);
    EXPECT_EQ(odd[2], 3);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_TRUE(one);
    EXPECT_FALSE(two) << "only the byte 1 is true";
    // Positions count every sub-chunk, so the unknown chunk still takes position 2.
    const std::vector<std::pair<uint32_t, int32_t>> met = {{RIFFTag("u32 "), 0}, {RIFFTag("odd "), 1},
                                                           {RIFFTag("????"), 2}, {RIFFTag("u8  "), 3},
                                                           {RIFFTag("one "), 4}, {RIFFTag("two "), 5}};
    EXPECT_EQ(root.mMet, met);
}

TEST_F(RIFFTest, NestedListsAndPartlyReadLeavesAreLeftAtTheirEnd)
{
    uint8_t raw[4] = {};
    uint32_t rawCount = 0;
    uint32_t inner = 0;
    uint32_t after = 0;
    // The root's maker must hand out a fresh object on each call, and the reader deletes it, so
    // this list is owned by keep and reached through CForward; that way its results can still be
    // read afterwards.
    auto* list = new CTestList(RIFFTag("lst "));
    list->mMakers[RIFFTag("raw ")] = [&] {
        // The leaf holds ten bytes, but the buffer takes four; the last argument changes each
        // stored byte, so 0, 1, 2 and 3 come out as 0x0F, 0x0E, 0x0D and 0x0C.
        return new CRawDataChunk(RIFFTag("raw "), raw, sizeof(raw), &rawCount, 0x0F);
    };
    list->mMakers[RIFFTag("in  ")] = [&] { return new CUInt32Chunk(RIFFTag("in  "), inner); };
    std::unique_ptr<CTestList> keep(list);

    // The reader deletes what the root makes: hand out a forwarding list.
    class CForward : public CRIFFChunk
    {
    public:
        explicit CForward(CTestList& inTarget) : CRIFFChunk(inTarget.GetTag()), mTarget(inTarget) {}
        tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }
        CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading) override
        {
            return mTarget.MakeNthSubChunkObject(inTag, inNth, inReading);
        }

    private:
        CTestList& mTarget;
    };

    CTestList root(RIFFTag("root"));
    root.mMakers[RIFFTag("lst ")] = [&] { return new CForward(*list); };
    root.mMakers[RIFFTag("aftr")] = [&] { return new CUInt32Chunk(RIFFTag("aftr"), after); };

    Read({List("lst ", {Leaf("raw ", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), U32Leaf("in  ", 7)}), U32Leaf("aftr", 42)}, root);

    EXPECT_EQ(rawCount, 4u);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{0x0F, 0x0E, 0x0D, 0x0C}));
    EXPECT_EQ(inner, 7u);
    // The leaves after the partly read one, and after the list, are still read correctly, so the
    // reader moved on from each chunk's end.
    EXPECT_EQ(after, 42u);
}

TEST_F(RIFFTest, OddLastChunkWhosePadLiesPastItsListEndsTheList)
{
    // The list claims 9 bytes: a 1-byte leaf; its pad byte is the list's own.
    stTestChunk list = List("lst ", {Leaf("byte", {5})});
    list.mClaimedSize = 9;
    uint32_t after = 0;
    CTestList root(RIFFTag("root"));
    root.mMakers[RIFFTag("lst ")] = [] { return new CTestList(RIFFTag("lst ")); };
    root.mMakers[RIFFTag("aftr")] = [&] { return new CUInt32Chunk(RIFFTag("aftr"), after); };

    // Reading 3 into after shows that the reader resumed after the list, not a byte too late.
    Read({list, U32Leaf("aftr", 3)}, root);
    EXPECT_EQ(after, 3u);
}

TEST_F(RIFFTest, MalformedChunksAreBadRIFF)
{
    stTestChunk pastParent = List("lst ", {U32Leaf("aaaa", 1)});
    // The child claims 5 bytes while the list holds only its 4, so it reaches past its parent.
    pastParent.mChildren[0].mClaimedSize = 5;
    stTestChunk hugeLeaf = U32Leaf("aaaa", 1);
    hugeLeaf.mClaimedSize = 0xFFFFFFFF;

    struct stCase {
        const char* mName;
        std::vector<stTestChunk> mChunks;
    };
    // Besides the size faults, each fixed-size leaf kind rejects data whose length differs from
    // its own.
    const std::vector<stCase> cases = {
        {"sub-chunk one byte past its parent", {pastParent}},
        {"chunk claiming 4 GiB", {hugeLeaf}},
        {"u32 of 3 bytes", {Leaf("aaaa", {1, 2, 3})}},
        {"u32 of 5 bytes", {Leaf("aaaa", {1, 2, 3, 4, 5})}},
        {"u8 of 2 bytes", {Leaf("bbbb", {1, 2})}},
        {"bool of 0 bytes", {Leaf("cccc", {})}},
    };
    for (const stCase& c : cases) {
        uint32_t word = 0;
        uint8_t byte = 0;
        bool flag = false;
        // A fresh root for each case, because mMet builds up and the makers capture this case's
        // variables.
        CTestList root(RIFFTag("root"));
        root.mMakers[RIFFTag("lst ")] = [] { return new CTestList(RIFFTag("lst ")); };
        root.mMakers[RIFFTag("aaaa")] = [&] { return new CUInt32Chunk(RIFFTag("aaaa"), word); };
        root.mMakers[RIFFTag("bbbb")] = [&] { return new CUInt8Chunk(RIFFTag("bbbb"), byte); };
        root.mMakers[RIFFTag("cccc")] = [&] { return new CBoolChunk(RIFFTag("cccc"), flag); };
        EXPECT_THROW(Read(c.mChunks, root), CStorageBadRIFF) << c.mName;
    }
}

TEST_F(RIFFTest, ChunkHeaderCutShortIsBadRIFF)
{
    // Appends a four-byte tag with no size and grows the RIFF size by 4, so the form claims a
    // chunk header cut short.
    std::vector<uint8_t> bytes = RIFFBytes("test", {U32Leaf("aaaa", 1)});
    for (uint8_t b : Text("zzzz"))
        bytes.push_back(b);
    bytes[4] += 4;
    CRIFFFile riff(Open(bytes), kForm);
    CTestList root(RIFFTag("root"));
    CRIFFReader reader(riff);
    EXPECT_THROW(reader.Visit(root), CStorageBadRIFF);
}

TEST_F(RIFFTest, LeavingMoreChunksThanWereEnteredIsANestingError)
{
    CRIFFFile riff(Open(RIFFBytes("test", {})), kForm);
    // Construction entered the outer RIFF chunk, so one stop balances it and a second has nothing
    // to leave.
    riff.StopReadingChunk(); // the outer RIFF chunk
    EXPECT_THROW(riff.StopReadingChunk(), CStorageNestingErr);
}

TEST_F(RIFFTest, WideStringsEndAtAZeroUnitOrTheData)
{
    struct stCase {
        std::vector<uint8_t> mData;
        std::wstring mText;
    };
    // Text is read as 16-bit little-endian units. It ends at a zero unit, ignoring what follows,
    // and a trailing odd byte is dropped. A surrogate pair stays as two units, and empty data
    // empties the string.
    const std::vector<stCase> cases = {
        {{'A', 0, 'B', 0, 0, 0, 'x'}, L"AB"},
        {{'A', 0, 'B', 0, 'C', 0}, L"ABC"},
        {{'A', 0, 'B', 0, 'C'}, L"AB"},
        {{0x3D, 0xD8, 0x00, 0xDE}, std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {{}, L""},
    };
    for (const stCase& c : cases) {
        std::wstring text = L"old";
        CTestList root(RIFFTag("root"));
        root.mMakers[RIFFTag("text")] = [&] { return new CWStringChunk(RIFFTag("text"), text); };
        Read({Leaf("text", c.mData)}, root);
        EXPECT_EQ(text, c.mText);
    }
}

// Reads and seeks of every kind give the file's own bytes and positions,
// whether they are served from what was read ahead, go past it or go back
// before it, up to and past the end of the file.
TEST_F(RIFFTest, ReadingAheadGivesTheFilesBytesForAnyReadsAndSeeks)
{
    // The pattern mixes i*31 with i/251 so that nearby offsets hold different bytes and a read
    // from the wrong place shows up.
    std::vector<uint8_t> payload(3 * 4096 + 777);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 31 + i / 251);
    const std::vector<uint8_t> bytes = RIFFBytes("test", {Leaf("data", payload)});
    const auto size = static_cast<int64_t>(bytes.size());
    CRIFFFile riff(Open(bytes), kForm);

    struct stStep {
        char mOp; // 'r': read mValue bytes; 's': seek to mValue from mOrigin
        int64_t mValue;
        uint32_t mOrigin;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end of the file.
    // The steps read small and large amounts, seek back before earlier reads, read across the end
    // and read at the end.
    const stStep steps[] = {
        {'r', 1, 0},    {'r', 8, 0},        {'r', 4, 0},   {'s', 140, 0},      {'r', 5000, 0}, {'r', 3, 0},
        {'s', 5100, 0}, {'r', 1, 0},        {'s', 30, 0},  {'r', 3, 0},        {'s', 10, 1},   {'r', 16, 0},
        {'s', 9000, 0}, {'r', 4096, 0},     {'s', -20, 2}, {'r', 100, 0},      {'r', 10, 0},   {'s', 12, 0},
        {'r', 8, 0},    {'s', size - 3, 0}, {'r', 2, 0},   {'s', size - 2, 0}, {'r', 9, 0},
    };
    int64_t at = 12; // after the form type
    for (const stStep& step : steps) {
        SCOPED_TRACE(testing::Message() << step.mOp << " " << step.mValue << " from " << step.mOrigin << " at " << at);
        if (step.mOp == 's') {
            // After a seek of -20 from the end, a read of 100 gives 20 bytes and the next read of
            // 10 gives 0; at size - 2 a read of 9 gives 2.
            const int64_t base = step.mOrigin == 0 ? 0 : step.mOrigin == 1 ? at : size;
            at = base + step.mValue;
            EXPECT_EQ(riff.seek(step.mValue, step.mOrigin), at);
            continue;
        }
        std::vector<uint8_t> read(static_cast<size_t>(step.mValue), 0xEE);
        // The expected count is what remains before the end, never below zero.
        const int64_t expected = std::max<int64_t>(0, std::min(step.mValue, size - at));
        ASSERT_EQ(riff.read(read.data(), read.size()), expected);
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + expected, bytes.begin() + at));
        at += expected;
    }
}

// A failed read leaves the file somewhere in what was asked for: a seek after
// it must reach the file, also one to where the reading stands.
TEST_F(RIFFTest, AFailedReadIsFollowedByARealSeek)
{
    std::vector<uint8_t> payload(3 * 4096);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7 + i / 253);
    const std::vector<uint8_t> bytes = RIFFBytes("test", {Leaf("data", payload)});
    CStorageFile& file = Open(bytes);
    CFaultyStorageFile faulty(file);
    CRIFFFile riff(faulty, kForm);
    // A position inside the leaf's data, set directly so the read starts there.
    const int64_t readingAt = 12 + 4 + 1000;
    ASSERT_EQ(riff.seek(readingAt, 0), readingAt);
    // The fault lies 5000 bytes ahead, inside the 8000 that are asked for.
    faulty.mFailAt = readingAt + 5000;
    std::vector<uint8_t> read(8000);
    const int64_t count = riff.read(read.data(), read.size());
    // The read stops short of the fault and may even report a failure as a negative count, which
    // is why the count is clamped at 0 below.
    ASSERT_LT(count, 5000);
    // The fault was reached, and it clears itself after failing once.
    EXPECT_FALSE(faulty.mFailAt.has_value());
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + std::max<int64_t>(count, 0), bytes.begin() + readingAt));
    // One seek goes to where the reading stopped and one goes back before it. Each must reach the
    // file, so that the 100 bytes read after it are the file's own.
    for (const int64_t again : {readingAt + std::max<int64_t>(count, 0), readingAt + 200}) {
        ASSERT_EQ(riff.seek(again, 0), again);
        ASSERT_EQ(riff.read(read.data(), 100), 100);
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + 100, bytes.begin() + again)) << again;
    }
}

// A seek the file refuses leaves the reading where it stood, as a reader
// without a read-ahead finds it, whatever the seek counted from.
TEST_F(RIFFTest, AFailedSeekLeavesTheReadingWhereItStood)
{
    std::vector<uint8_t> payload(2 * 4096);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13 + i / 241);
    const std::vector<uint8_t> bytes = RIFFBytes("test", {Leaf("data", payload)});
    const auto size = static_cast<int64_t>(bytes.size());
    const struct {
        int64_t offset;
        uint32_t origin;
    } refused[] = {{-1, 0}, {-1000, 1}, {-size - 1, 2}};
    for (const auto& seek : refused) {
        SCOPED_TRACE(testing::Message() << seek.offset << " from " << seek.origin);
        CRIFFFile riff(Open(bytes), kForm);
        // Read a little, so that most of what was read ahead is still unread.
        uint8_t read[100] = {};
        ASSERT_EQ(riff.read(read, 8), 8);
        const int64_t readingAt = 12 + 8;
        EXPECT_LT(riff.seek(seek.offset, seek.origin), 0);
        ASSERT_EQ(riff.read(read, sizeof read), static_cast<int64_t>(sizeof read));
        EXPECT_TRUE(std::equal(read, read + sizeof read, bytes.begin() + readingAt));
        // A relative seek of 0 reports the position, which must be 20 plus the 100 bytes just
        // read.
        EXPECT_EQ(riff.seek(0, 1), readingAt + static_cast<int64_t>(sizeof read));
    }
}

// A bad spot of the medium is met where a reader without a read-ahead meets
// it: reading ahead across it does not fail the chunks before it, and the
// leaf that holds it reads nothing, as the reading always did.
TEST_F(RIFFTest, ABadSpotFailsOnlyTheLeafThatHoldsIt)
{
    std::vector<uint8_t> raw(100, 0x33);
    const std::vector<uint8_t> bytes =
        RIFFBytes("test", {U32Leaf("u32 ", 7), Leaf("raw ", raw), U32Leaf("last", 0xCAFE)});
    // "RIFF" header and form type, the first leaf, the raw leaf's header.
    const uint64_t rawData = 12 + 12 + 8;
    CFaultyStorageFile faulty(Open(bytes));
    // The bad spot lies 10 bytes into the raw leaf's data.
    faulty.mFailAt = rawData + 10;
    // Every read that reaches the bad spot fails, not just the first.
    faulty.mFailOnce = false;
    uint32_t word = 0;
    uint32_t last = 0;
    uint8_t read[100] = {};
    // Preset to a nonzero value so the zero check below shows that the leaf reported reading
    // nothing.
    uint32_t count = 1234;
    CTestList root(RIFFTag("root"));
    root.mMakers[RIFFTag("u32 ")] = [&] { return new CUInt32Chunk(RIFFTag("u32 "), word); };
    root.mMakers[RIFFTag("raw ")] = [&] { return new CRawDataChunk(RIFFTag("raw "), read, sizeof(read), &count); };
    root.mMakers[RIFFTag("last")] = [&] { return new CUInt32Chunk(RIFFTag("last"), last); };
    CRIFFFile riff(faulty, kForm);
    CRIFFReader reader(riff);
    reader.Visit(root);
    // All three leaves are met: the failure stops neither the leaf before the bad spot nor the one
    // after it.
    EXPECT_EQ(root.mMet.size(), 3u);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(last, 0xCAFEu);
    EXPECT_GT(faulty.mFailures, 0u);
}

// Chunk headers and small leaves come from what was read ahead: reading a
// list of many small leaves calls the file a few times, not several times per
// leaf.
TEST_F(RIFFTest, SmallLeavesAreReadAheadNotOneCallEach)
{
    std::vector<stTestChunk> leaves;
    // Two hundred 12-byte leaves, then an odd-length leaf with no maker, then a last leaf.
    for (uint32_t i = 0; i < 200; ++i)
        leaves.push_back(U32Leaf("u32 ", i));
    leaves.push_back(Leaf("odd ", {1, 2, 3}));
    leaves.push_back(U32Leaf("last", 0xCAFE));
    CStorageFile& file = Open(RIFFBytes("test", leaves));
    CFaultyStorageFile counting(file);
    uint32_t word = 0;
    uint32_t last = 0;
    CTestList root(RIFFTag("root"));
    root.mMakers[RIFFTag("u32 ")] = [&] { return new CUInt32Chunk(RIFFTag("u32 "), word); };
    root.mMakers[RIFFTag("last")] = [&] { return new CUInt32Chunk(RIFFTag("last"), last); };
    CRIFFFile riff(counting, kForm);
    CRIFFReader reader(riff);
    reader.Visit(root);
    EXPECT_EQ(root.mMet.size(), 202u);
    // Every "u32 " leaf writes to the same word, so the last one, 199, remains.
    EXPECT_EQ(word, 199u);
    EXPECT_EQ(last, 0xCAFEu);
    // Fewer than 20 file calls for 202 chunks means that headers and small leaves came out of data
    // read ahead.
    EXPECT_LT(counting.mReads + counting.mSeeks, 20u);
}

TEST(RIFFErrorTest, ErrorTexts)
{
    // Built inside a lambda because an initializer list holds its elements const, and unique_ptr
    // cannot be copied out of it.
    const std::vector<std::pair<std::unique_ptr<CBaseError>, std::string>> cases = [] {
        std::vector<std::pair<std::unique_ptr<CBaseError>, std::string>> v;
        v.emplace_back(std::make_unique<CBaseError>(), "Unexpected error occurred!");
        v.emplace_back(std::make_unique<CStorageNestingErr>(), "Storage: Illegal chunk nesting level");
        v.emplace_back(std::make_unique<CStorageBadRIFF>(), "Storage: RIFF File has illegal format");
        v.emplace_back(std::make_unique<CStorageBadFormType>(), "Storage: RIFF File has incorrect form type");
        return v;
    }();
    for (const auto& c : cases) {
        // Starts with other text to show that GetErrorString replaces it rather than adding to it.
        std::string text = "previous";
        c.first->GetErrorString(text);
        EXPECT_EQ(text, c.second);
    }
}

} // namespace
