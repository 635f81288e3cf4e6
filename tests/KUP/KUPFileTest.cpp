/*
 * Tests reading of firmware update files through CKUPFile into CKUPData: header fields, images and
 * memory blocks, masked buffer bytes, checksums, version checks, and the rules on chunk structure
 * and buffer sizes. Each test builds file bytes with NKDATest helpers, either whole images from
 * stTestFirmware or raw chunk trees through RIFFBytes. The fixture's Load writes those bytes into
 * a temporary directory and reads them back through CPosixStorageFile, either header only or in
 * full. Faults surface as exceptions: CKUPError for structure, CKUPIncompatibleVersion,
 * CKUPCheckSumMismatch, or storage errors passed through. The last test turns a loaded image into
 * a CSortedKUPData memory map.
 */
#include "KUPFile.h"
#include "FirmwareImageWriter.h"
#include "KUPCheckSumMismatch.h"
#include "KUPData.h"
#include "KUPError.h"
#include "KUPIncompatibleVersion.h"
#include "KUPTags.h"
#include "PosixStorageFile.h"
#include "SortedKUPData.h"
#include "StorageBadFormType.h"
#include "StorageBadRIFF.h"
#include "StorageManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace NKDATest;

namespace {

class KUPFileTest : public ::testing::Test
{
protected:
    // Every Load writes into mDir, so a failed directory would break every test.
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    // Writes the bytes as an image file and reads it into mData.
    void Load(const std::vector<uint8_t>& inBytes, bool inHeaderOnly = false)
    {
        // Each call overwrites the same file name, so a test can load several images in turn.
        ASSERT_TRUE(WriteFileBytes(mDir.path().toStdString() + "/image.kup", inBytes));
        CPosixStorageFile file(CStoragePath(mDir.path().toStdWString() + L"/image.kup"),
                               CStorageManager::kOpenReadOnly);
        // A fresh CKUPData on each call keeps one load's results out of the next.
        mData = std::make_unique<CKUPData>();
        CKUPFile kup(file, false, *mData);
        if (inHeaderOnly)
            kup.LoadHeader();
        else
            kup.Load(true);
    }

    void Load(const stTestFirmware& inFirmware, bool inHeaderOnly = false)
    {
        Load(FirmwareImageBytes(inFirmware), inHeaderOnly);
    }

    void LoadChunks(const std::vector<stTestChunk>& inChunks) { Load(RIFFBytes("kup1", inChunks)); }

    // The first image is pobs, with two bytes at 0. The second is not pobs and has five bytes at
    // 0x1000, plus a 2-byte buffer at 0x2000 that claims a data size of 0x10.
    static stTestFirmware TwoImages()
    {
        stTestFirmware firmware;
        stTestImage boot;
        boot.mPobs = true;
        boot.mBlocks.push_back(MakeBlock(0x0, {0x10, 0x20}));
        stTestImage main;
        main.mBlocks.push_back(MakeBlock(0x1000, {0x01, 0xFF, 0x80, 0x7F, 0x00}));
        stTestBlock tail = MakeBlock(0x2000, {0xAA, 0xBB});
        tail.mDataSize = 0x10;
        main.mBlocks.push_back(tail);
        firmware.mImages = {boot, main};
        return firmware;
    }

    QTemporaryDir mDir;
    std::unique_ptr<CKUPData> mData;
};

// Collects the error's message through GetErrorString, which fills a string.
std::string ErrorText(const CBaseError& inError)
{
    std::string text;
    inError.GetErrorString(text);
    return text;
}

TEST_F(KUPFileTest, LoadsHeaderImagesAndPlainBlockData)
{
    stTestFirmware firmware = TwoImages();
    firmware.mHeader.mVersion = 2;
    firmware.mHeader.mOSVersion = u"2.0\u00E9";
    firmware.mHeader.mIncludesBootLoader = true;
    firmware.mHeader.mMemberCodeLS = 7;
    Load(firmware);

    const CKUPHeader& header = mData->mHeader;
    EXPECT_EQ(header.mVersion, 2u);
    // The year, month, second, name, OS build and boot loader version are not set here, so they
    // come from the helper's default stTestHeader.
    EXPECT_EQ(header.mYear, 2008u);
    EXPECT_EQ(header.mMonth, 4);
    EXPECT_EQ(header.mSecond, 30);
    EXPECT_EQ(header.mTName, L"image");
    EXPECT_EQ(header.mManufacturerID, 0x7D);
    EXPECT_EQ(header.mMemberCodeLS, 7);
    EXPECT_EQ(header.mOSBuild, 1234u);
    // The non-ASCII character survives the trip from the UTF-16 test string to the wide-string
    // header field.
    EXPECT_EQ(header.mOSVersion, L"2.0\u00E9");
    EXPECT_TRUE(header.mIncludesBootLoader);
    EXPECT_EQ(header.mBootLoaderVersion, L"BL1.02");
    EXPECT_FALSE(header.mForceBootLoader);

    ASSERT_EQ(mData->mImages.size(), 2u);
    EXPECT_TRUE(mData->mImages[0]->mPobs);
    EXPECT_FALSE(mData->mImages[1]->mPobs);
    ASSERT_EQ(mData->mImages[1]->mMemoryBlocks.size(), 2u);
    const CKUPMemoryBlock& block = *mData->mImages[1]->mMemoryBlocks[0];
    EXPECT_EQ(block.mDestAddress, 0x1000u);
    EXPECT_EQ(block.mDataSize, 5u);
    EXPECT_EQ(block.mFileBufferSize, 5u);
    // The loaded buffer holds the plain bytes, with the file's masking already removed.
    EXPECT_EQ(std::vector<uint8_t>(block.BufferAddress(), block.BufferAddress() + 5),
              (std::vector<uint8_t>{0x01, 0xFF, 0x80, 0x7F, 0x00}));
    // The data size of 0x10 is kept even though the file buffer holds only 2 bytes.
    EXPECT_EQ(mData->mImages[1]->mMemoryBlocks[1]->mDataSize, 0x10u);
}

TEST_F(KUPFileTest, BlockCheckSumAddsTheBytesAsSignedValues)
{
    CKUPMemoryBlock block;
    block.mDestAddress = 0x100;
    block.mDataSize = 4;
    block.mFileBufferSize = 2;
    block.AllocateBuffer();
    block.BufferAddress()[0] = 0x01;
    block.BufferAddress()[1] = 0xFF;
    // 0x106 is 0x100 + 4 + 2, and the bytes 0x01 and 0xFF, read as 1 and -1, cancel. Counted
    // unsigned they would add 256 more.
    EXPECT_EQ(block.CalculateCheckSum(), 0x106u);
    EXPECT_EQ(FirmwareBlockCheckSum(0x100, 4, 2, {0x01, 0xFF}), 0x106u);
}

TEST_F(KUPFileTest, HeaderOnlyLoadLeavesTheBodyUnread)
{
    // A body that a full load refuses shows that it is not even looked at.
    const std::vector<stTestChunk> chunks = {HeaderChunk(stTestHeader()), List("body", {U32Leaf("junk", 1)})};
    // The body holds an unknown leaf, which makes a full load throw.
    EXPECT_THROW(LoadChunks(chunks), CKUPError);
    // The same file loads header only, which shows the body was never read.
    Load(RIFFBytes("kup1", chunks), true);
    EXPECT_TRUE(mData->mImages.empty());
    EXPECT_EQ(mData->mHeader.mOSBuild, 1234u);

    // Even a valid body is not loaded by a header-only load.
    Load(TwoImages(), true);
    EXPECT_TRUE(mData->mImages.empty());
}

TEST_F(KUPFileTest, UnknownTagsAreSkippedAndRepeatedLeavesKeepTheLastValue)
{
    stTestChunk header = HeaderChunk(stTestHeader());
    // An unknown tag in the header is skipped, and the second "osb#" overrides the first, which is
    // why the OS build comes out as 77.
    header.mChildren.push_back(U32Leaf("xtra", 9));
    header.mChildren.push_back(U32Leaf("osb#", 77));
    // Five sub-chunks with an unknown one: "dtsz" is left out and stays 0.
    const stTestChunk block =
        List("mblk", {U32Leaf("dadr", 0x40), U32Leaf("xtra", 5), U32Leaf("fbsz", 2),
                      Leaf("buff", {uint8_t(1 ^ kFirmwareDataMask), uint8_t(2 ^ kFirmwareDataMask)}),
                      U32Leaf("chsm", FirmwareBlockCheckSum(0x40, 0, 2, {1, 2}))});
    stTestChunk image = List("imag", {U8Leaf("pobs", 0), List("mbpv", {block})});
    // A leaf after "body" at the top level is skipped.
    LoadChunks({header, List("body", {image}), U32Leaf("more", 0)});

    EXPECT_EQ(mData->mHeader.mOSBuild, 77u);
    ASSERT_EQ(mData->mImages.size(), 1u);
    const CKUPMemoryBlock& loaded = *mData->mImages[0]->mMemoryBlocks[0];
    EXPECT_EQ(loaded.mDestAddress, 0x40u);
    EXPECT_EQ(loaded.mDataSize, 0u);
    EXPECT_EQ(loaded.BufferAddress()[1], 2);
}

TEST_F(KUPFileTest, MissingHeaderKeepsTheDefaults)
{
    // With no header chunk every field keeps its default.
    LoadChunks({BodyChunk({})});
    const CKUPHeader& header = mData->mHeader;
    EXPECT_EQ(header.mVersion, 1u);
    EXPECT_EQ(header.mCbra, 1u);
    EXPECT_EQ(header.mManufacturerID, 0x7D);
    EXPECT_EQ(header.mFamilyCodeMS, 7);
    EXPECT_EQ(header.mFamilyCodeLS, 1);
    EXPECT_EQ(header.mMemberCodeMS, 0);
    EXPECT_EQ(header.mMemberCodeLS, 6);
    EXPECT_TRUE(mData->mImages.empty());
}

TEST_F(KUPFileTest, VersionAndBranchAreChecked)
{
    struct stCase {
        uint32_t mVersion;
        uint32_t mCbra;
        bool mAccepted;
    };
    // Versions 1 and 2 pass and 0 fails; cbra 0 and 1 pass and 2 fails. Each case is checked both
    // header only and in full.
    for (const stCase& c : {stCase{2, 1, true}, stCase{1, 0, true}, stCase{1, 2, false}, stCase{0, 1, false}}) {
        stTestFirmware firmware = TwoImages();
        firmware.mHeader.mVersion = c.mVersion;
        firmware.mHeader.mCbra = c.mCbra;
        for (bool headerOnly : {true, false}) {
            if (c.mAccepted)
                EXPECT_NO_THROW(Load(firmware, headerOnly)) << c.mVersion << "/" << c.mCbra;
            else
                EXPECT_THROW(Load(firmware, headerOnly), CKUPIncompatibleVersion) << c.mVersion << "/" << c.mCbra;
        }
    }
}

TEST_F(KUPFileTest, ChangedDataByteFailsVerification)
{
    std::vector<uint8_t> bytes = FirmwareImageBytes(TwoImages());
    Load(bytes);

    // The second "buff" holds 01 FF 80 7F 00, masked.
    size_t at = 0;
    // When the second "buff" is found, the loop's ++at still runs, leaving at one past that tag's
    // 'b'.
    for (int found = 0; found < 2; ++at) {
        if (bytes[at] == 'b' && bytes[at + 1] == 'u' && bytes[at + 2] == 'f' && bytes[at + 3] == 'f')
            ++found;
    }
    // The tag's 'b' index plus 8 skips the 4-byte tag and its 4-byte length, landing on the first
    // data byte.
    const size_t data = at - 1 + 8;
    ASSERT_EQ(bytes[data], 0x01 ^ kKUPDataMask);
    // Flips the low bit of the third byte, 0x80 masked, so the block's checksum no longer matches.
    bytes[data + 2] ^= 0x01;
    EXPECT_THROW(Load(bytes), CKUPCheckSumMismatch);
}

TEST_F(KUPFileTest, ShortBufferIsZeroFilled)
{
    stTestFirmware firmware;
    stTestBlock block = MakeBlock(0x10, {0xFE, 0xFD});
    // Only 2 of the 6 buffer bytes are given, and the loader must fill the other 4 with zeros.
    block.mFileBufferSize = 6;
    block.mDataSize = 8;
    firmware.mImages.resize(1);
    firmware.mImages[0].mBlocks = {block};
    Load(firmware);

    const CKUPMemoryBlock& loaded = *mData->mImages[0]->mMemoryBlocks[0];
    EXPECT_EQ(std::vector<uint8_t>(loaded.BufferAddress(), loaded.BufferAddress() + 6),
              (std::vector<uint8_t>{0xFE, 0xFD, 0, 0, 0, 0}));
}

TEST_F(KUPFileTest, BlockStructureFaultsAreKUPErrors)
{
    const stTestBlock plain = MakeBlock(0x100, {1, 2, 3, 4});
    // Copies the valid block and lets each case edit its five children. The edits show c[2] is
    // "fbsz", c[3] is "buff" and c[4] is the last chunk.
    const auto blockWith = [&](const std::function<void(std::vector<stTestChunk>&)>& inChange) {
        stTestChunk block = BlockChunk(plain);
        inChange(block.mChildren);
        return block;
    };
    const auto bodyWithBlocks = [](std::vector<stTestChunk> inBlocks) {
        return List("body", {List("imag", {U8Leaf("pobs", 0), List("mbpv", std::move(inBlocks))})});
    };

    struct stCase {
        const char* mName;
        stTestChunk mBody;
    };
    // Each body breaks one structure rule under a valid header.
    const std::vector<stCase> cases = {
        {"body sub-chunk other than imag", List("body", {ImageChunk({}), U32Leaf("xxxx", 0)})},
        {"mbpv sub-chunk other than mblk",
         List("body", {List("imag", {List("mbpv", {BlockChunk(plain), U32Leaf("mblj", 0)})})})},
        {"third sub-chunk in imag",
         List("body", {List("imag", {U8Leaf("pobs", 0), List("mbpv", {}), U32Leaf("xxxx", 0)})})},
        {"sixth sub-chunk in mblk", bodyWithBlocks({blockWith([](auto& c) { c.push_back(U32Leaf("xxxx", 0)); })})},
        {"size chunk in mblk", bodyWithBlocks({blockWith([](auto& c) { c[4] = U32Leaf("size", 4); })})},
        {"buff before fbsz", bodyWithBlocks({blockWith([](auto& c) { std::swap(c[2], c[3]); })})},
        {"buff with fbsz 0", bodyWithBlocks({blockWith([](auto& c) { c[2] = U32Leaf("fbsz", 0); })})},
        {"second buff", bodyWithBlocks({blockWith([](auto& c) { c[4] = c[3]; })})},
        {"fbsz after buff", bodyWithBlocks({blockWith([](auto& c) { c[4] = U32Leaf("fbsz", 64); })})},
        {"fbsz without buff", bodyWithBlocks({blockWith([](auto& c) { c.erase(c.begin() + 3); })})},
    };
    for (const stCase& c : cases) {
        try {
            LoadChunks({HeaderChunk(stTestHeader()), c.mBody});
            ADD_FAILURE() << c.mName << ": loaded";
        } catch (const CBaseError& error) {
            // Every structure fault yields the generic CKUPError text.
            EXPECT_EQ(ErrorText(error), "KUP: Unexpected error occurred!") << c.mName;
        }
    }
}

TEST_F(KUPFileTest, BufferClaimLargerThanTheFileFailsBeforeAllocating)
{
    // Each claimed buffer size exceeds the whole file, and the load must fail with CKUPError.
    for (uint32_t claim : {0xFFFFFFFFu, 0x80000000u, 100000u}) {
        stTestBlock block = MakeBlock(0x0, {1, 2, 3});
        block.mFileBufferSize = claim;
        block.mDataSize = claim;
        stTestFirmware firmware;
        firmware.mImages.resize(1);
        firmware.mImages[0].mBlocks = {block};
        EXPECT_THROW(Load(firmware), CKUPError) << claim;
    }
}

TEST_F(KUPFileTest, BufferClaimsMayNotTogetherExceedTheFile)
{
    stTestFirmware firmware;
    firmware.mImages.resize(1);
    firmware.mImages[0].mBlocks = {MakeBlock(0x0, {1, 2}), MakeBlock(0x1000, {3, 4})};
    // The size is taken with the real 2-byte claims, before they are changed below.
    const uint32_t fileSize = static_cast<uint32_t>(FirmwareImageBytes(firmware).size());

    // Each block alone fits the file; both together do not.
    for (stTestBlock& block : firmware.mImages[0].mBlocks)
        block.mFileBufferSize = block.mDataSize = fileSize * 6 / 10;
    EXPECT_THROW(Load(firmware), CKUPError);

    for (stTestBlock& block : firmware.mImages[0].mBlocks)
        block.mFileBufferSize = block.mDataSize = fileSize * 4 / 10;
    EXPECT_NO_THROW(Load(firmware));
}

TEST_F(KUPFileTest, StorageErrorsPassThrough)
{
    // A form type other than "kup1" is rejected by the storage layer, not as a KUP error.
    EXPECT_THROW(Load(RIFFBytes("kup2", {})), CStorageBadFormType);
    stTestChunk header = HeaderChunk(stTestHeader());
    // A one-byte "vers" leaf fails in the storage layer as bad RIFF.
    header.mChildren[0] = U8Leaf("vers", 1);
    EXPECT_THROW(LoadChunks({header}), CStorageBadRIFF);
    std::vector<uint8_t> cut = FirmwareImageBytes(TwoImages());
    // Cutting 3 bytes off the end also fails as bad RIFF.
    cut.resize(cut.size() - 3);
    EXPECT_THROW(Load(cut), CStorageBadRIFF);
}

TEST(KUPErrorTest, ErrorTexts)
{
    EXPECT_EQ(ErrorText(CKUPError()), "KUP: Unexpected error occurred!");
    EXPECT_EQ(ErrorText(CKUPIncompatibleVersion()), "KUP: Incompitable KUP File Version.");
    EXPECT_EQ(ErrorText(CKUPCheckSumMismatch()), "KUP: Check sum mismatch.  File is probably corrupted.");
}

TEST(KUPFormatTest, WriterUsesTheReadersMask)
{
    // The writer's mask constant must equal the reader's, or masked buffers would load wrongly.
    EXPECT_EQ(kFirmwareDataMask, kKUPDataMask);
}

// From file to memory map: what the download is given.
TEST_F(KUPFileTest, LoadedImageGivesItsMemoryMap)
{
    Load(TwoImages());
    CSortedKUPData map;
    // With false the pobs image's block at 0 is left out. The map runs from 0x1000 to 0x2000 +
    // 0x10 - 1 = 0x200F, using the tail's data size rather than its 2-byte buffer, so the length
    // is 0x1010.
    map.BuildMemBlockEntryVec(*mData, false);
    EXPECT_EQ(map.GetStartAddress(), 0x1000u);
    EXPECT_EQ(map.GetEndAddress(), 0x200Fu);
    EXPECT_EQ(map.GetLength(), 0x1010u);
    EXPECT_TRUE(map.IsCRCValid());

    // With true the block at 0 joins the other two, giving three entries starting at 0.
    map.BuildMemBlockEntryVec(*mData, true);
    EXPECT_EQ(map.GetStartAddress(), 0u);
    EXPECT_EQ(map.GetEntries().size(), 3u);
}

} // namespace
