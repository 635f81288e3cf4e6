// Reading a firmware image again, reading long texts, and the byte sums of
// blocks up to nearly 4 GiB.
#include "FaultyStorageFile.h"
#include "FirmwareImageWriter.h"
#include "KUPByteSum.h"
#include "KUPCheckSumMismatch.h"
#include "KUPData.h"
#include "KUPFile.h"
#include "KUPMemoryBlock.h"
#include "KUPTags.h"
#include "PosixStorageFile.h"
#include "StorageManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

using namespace NKDATest;

namespace {

class KUPReadingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    std::unique_ptr<CPosixStorageFile> Open(const std::vector<uint8_t>& inBytes)
    {
        const std::string path = mDir.path().toStdString() + "/image.kup";
        EXPECT_TRUE(WriteFileBytes(path, inBytes));
        return std::make_unique<CPosixStorageFile>(CStoragePath(mDir.path().toStdWString() + L"/image.kup"),
                                                   CStorageManager::kOpenReadOnly);
    }

    static stTestFirmware TwoImages()
    {
        stTestFirmware firmware;
        stTestImage boot;
        boot.mBlocks.push_back(MakeBlock(0x0, {0x10, 0x20}));
        stTestImage main;
        main.mBlocks.push_back(MakeBlock(0x1000, {0x01, 0xFF, 0x80, 0x7F, 0x00}));
        firmware.mImages = {boot, main};
        firmware.mHeader.mOSVersion = u"2.00";
        return firmware;
    }

    static void ExpectTwoImages(const CKUPData& inData)
    {
        EXPECT_EQ(inData.mHeader.mOSVersion, L"2.00");
        ASSERT_EQ(inData.mImages.size(), 2u);
        ASSERT_EQ(inData.mImages[1]->mMemoryBlocks.size(), 1u);
        const CKUPMemoryBlock& block = *inData.mImages[1]->mMemoryBlocks[0];
        ASSERT_NE(block.BufferAddress(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(block.BufferAddress(), block.BufferAddress() + 5),
                  (std::vector<uint8_t>{0x01, 0xFF, 0x80, 0x7F, 0x00}));
    }

    QTemporaryDir mDir;
};

TEST_F(KUPReadingTest, EveryLoadReadsTheFileFromItsStart)
{
    std::unique_ptr<CPosixStorageFile> file = Open(FirmwareImageBytes(TwoImages()));
    CKUPData data;
    CKUPFile kup(*file, false, data);
    // As the firmware window does: the header when the file is chosen, all
    // of it when the download starts.
    kup.LoadHeader();
    EXPECT_EQ(data.mHeader.mOSVersion, L"2.00");
    EXPECT_TRUE(data.mImages.empty());
    kup.Load(true);
    ExpectTwoImages(data);
    // Again: the same, not twice as much.
    kup.Load(true);
    ExpectTwoImages(data);
    kup.LoadHeader();
    EXPECT_EQ(data.mHeader.mOSVersion, L"2.00");
    EXPECT_TRUE(data.mImages.empty());
}

TEST_F(KUPReadingTest, ATextLeafIsReadInPiecesAndOnlyUpToItsEnd)
{
    // A name of 8 MB whose text ends after two units, then the same size of
    // text without an end.
    stTestFirmware firmware = TwoImages();
    firmware.mHeader.mTName = u"Ab";
    firmware.mHeader.mTName.push_back(0);
    firmware.mHeader.mTName.append(4 * 1024 * 1024, u'x');
    {
        std::unique_ptr<CPosixStorageFile> file = Open(FirmwareImageBytes(firmware));
        CFaultyStorageFile counting(*file);
        CKUPData data;
        CKUPFile kup(counting, false, data);
        kup.LoadHeader();
        EXPECT_EQ(data.mHeader.mTName, L"Ab");
        EXPECT_EQ(data.mHeader.mOSVersion, L"2.00");
        EXPECT_LT(counting.mBytesRead, 1024u * 1024u);
        EXPECT_LE(counting.mLargestRead, 64u * 1024u);
    }

    firmware.mHeader.mTName.assign(4 * 1024 * 1024, u'y');
    std::unique_ptr<CPosixStorageFile> file = Open(FirmwareImageBytes(firmware));
    CFaultyStorageFile counting(*file);
    CKUPData data;
    CKUPFile kup(counting, false, data);
    kup.Load(true);
    EXPECT_EQ(data.mHeader.mTName, std::wstring(4 * 1024 * 1024, L'y'));
    EXPECT_LE(counting.mLargestRead, 64u * 1024u);
    ExpectTwoImages(data);
}

// A block of several read runs and an odd tail: the plain bytes and their
// checksum, and a changed byte anywhere (first, across a run's end, last)
// fails verification.
TEST_F(KUPReadingTest, ABlockOfManyRunsIsUnmaskedAndVerifiedToItsEnd)
{
    const uint32_t size = 3 * CKUPByteSum::kRunBytes + 302; // even: no pad byte
    std::vector<uint8_t> plain(size);
    for (uint32_t i = 0; i < size; ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + i / 256);
    stTestFirmware firmware;
    firmware.mImages.resize(1);
    firmware.mImages[0].mBlocks.push_back(MakeBlock(0x4000, plain));
    const std::vector<uint8_t> bytes = FirmwareImageBytes(firmware);
    {
        std::unique_ptr<CPosixStorageFile> file = Open(bytes);
        CKUPData data;
        CKUPFile kup(*file, false, data);
        kup.Load(true);
        const CKUPMemoryBlock& block = *data.mImages[0]->mMemoryBlocks[0];
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), block.BufferAddress()));
        EXPECT_EQ(block.CalculateCheckSum(), block.mCheckSum);
    }
    // The stored data ends with the block's "chsm" leaf after it.
    const size_t dataEnd = bytes.size() - 12;
    const size_t dataStart = dataEnd - size;
    ASSERT_EQ(bytes[dataStart], plain[0] ^ kKUPDataMask);
    for (const size_t at :
         {dataStart, dataStart + CKUPByteSum::kRunBytes - 1, dataStart + CKUPByteSum::kRunBytes, dataEnd - 1}) {
        SCOPED_TRACE(at - dataStart);
        std::vector<uint8_t> changed(bytes);
        changed[at] ^= 0x10;
        std::unique_ptr<CPosixStorageFile> file = Open(changed);
        CKUPData data;
        CKUPFile kup(*file, false, data);
        EXPECT_THROW(kup.Load(true), CKUPCheckSumMismatch);
    }
}

// A read that fails inside a block's data ends that data: the rest of the
// buffer is zero, never stale memory, the chunks after it are still read from
// their places, and verification reports the block as not matching. The data
// starts in what was read ahead with the chunk headers; a failure within its
// first 4 KiB shows the zeros under the sanitizer's filling of new memory.
TEST_F(KUPReadingTest, AReadFailingInsideABlockLeavesTheRestZeroAndTheFileReadable)
{
    const uint32_t size = 3 * CKUPByteSum::kRunBytes + 100;
    std::vector<uint8_t> plain(size);
    for (uint32_t i = 0; i < size; ++i)
        plain[i] = static_cast<uint8_t>(0x80 | (i * 13)); // never zero
    stTestFirmware firmware;
    firmware.mImages.resize(1);
    firmware.mImages[0].mBlocks.push_back(MakeBlock(0x4000, plain));
    firmware.mImages[0].mBlocks.push_back(MakeBlock(0x100000, {1, 2, 3, 4}));
    const std::vector<uint8_t> bytes = FirmwareImageBytes(firmware);
    // The second block's "mblk" (a header and five leaves of 12 bytes) ends
    // the file; the first block's "chsm" leaf is just before it.
    const size_t dataEnd = bytes.size() - (8 + 5 * 12) - 12;
    const size_t dataStart = dataEnd - size;
    ASSERT_EQ(bytes[dataStart], plain[0] ^ kKUPDataMask);

    struct stCase {
        uint32_t mFailAt; // in the block's data
        uint32_t mLeastRead;
        uint32_t mMostRead;
    };
    const stCase cases[] = {{4196, 0, 4096},
                            {CKUPByteSum::kRunBytes + 10, CKUPByteSum::kRunBytes, CKUPByteSum::kRunBytes}};
    for (const stCase& test : cases) {
        SCOPED_TRACE(test.mFailAt);
        for (const bool verify : {false, true}) {
            std::unique_ptr<CPosixStorageFile> file = Open(bytes);
            CFaultyStorageFile faulty(*file);
            faulty.mFailAt = dataStart + test.mFailAt;
            CKUPData data;
            CKUPFile kup(faulty, false, data);
            if (verify) {
                EXPECT_THROW(kup.Load(true), CKUPCheckSumMismatch);
                continue;
            }
            kup.Load(false);
            EXPECT_FALSE(faulty.mFailAt.has_value()) << "the fault was not met";
            ASSERT_EQ(data.mImages.size(), 1u);
            ASSERT_EQ(data.mImages[0]->mMemoryBlocks.size(), 2u);
            const CKUPMemoryBlock& block = *data.mImages[0]->mMemoryBlocks[0];
            const uint8_t* buffer = block.BufferAddress();
            const auto read =
                static_cast<uint32_t>(std::mismatch(plain.begin(), plain.end(), buffer).first - plain.begin());
            EXPECT_GE(read, test.mLeastRead);
            EXPECT_LE(read, test.mMostRead);
            EXPECT_TRUE(std::all_of(buffer + read, buffer + size, [](uint8_t inByte) { return inByte == 0; }));
            EXPECT_EQ(block.mCheckSum, FirmwareBlockCheckSum(0x4000, size, size, plain));
            const CKUPMemoryBlock& next = *data.mImages[0]->mMemoryBlocks[1];
            EXPECT_EQ(next.mDestAddress, 0x100000u);
            EXPECT_EQ(std::vector<uint8_t>(next.BufferAddress(), next.BufferAddress() + 4),
                      (std::vector<uint8_t>{1, 2, 3, 4}));
            EXPECT_EQ(next.LoadedCheckSum(), next.mCheckSum);
        }
    }
}

// The walk's positions reach the end of a buffer of nearly 4 GiB, where a
// 32-bit position would wrap, without summing 4 GiB.
TEST(KUPByteSumTest, RunsCoverABufferOfNearly4GiBInOrder)
{
    for (const uint64_t length : {0xFFFFFFFFull, 0x100000000ull + 7, 3ull * CKUPByteSum::kRunBytes + 1, 1ull, 0ull}) {
        SCOPED_TRACE(length);
        uint64_t next = 0;
        uint64_t runs = 0;
        bool inOrder = true;
        EXPECT_TRUE(CKUPByteSum::ForEachRun(length, [&](uint64_t inStart, uint64_t inLength) {
            inOrder = inOrder && inStart == next && inLength > 0 && inLength <= CKUPByteSum::kRunBytes;
            next = inStart + inLength;
            ++runs;
            return true;
        }));
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next, length);
        EXPECT_EQ(runs, (length + CKUPByteSum::kRunBytes - 1) / CKUPByteSum::kRunBytes);
    }
    // A run that says stop ends the walk there.
    uint64_t runs = 0;
    EXPECT_FALSE(CKUPByteSum::ForEachRun(0xFFFFFFFFull, [&](uint64_t, uint64_t) { return ++runs < 2; }));
    EXPECT_EQ(runs, 2u);
}

// Lengths around the inner loop's 256 bytes and the 64 KiB runs, against a
// plain byte-by-byte sum; and the extremes, where a narrow partial sum would
// overflow.
TEST(KUPByteSumTest, SumsAndUnmasksEveryByteOfAnyLength)
{
    struct stCase {
        uint64_t mLength;
        int mFill; // -1: pseudo-random bytes
    };
    const stCase cases[] = {{0, -1},        {1, -1},       {255, -1},   {256, -1},    {257, -1},
                            {65535, -1},    {65536, -1},   {65537, -1}, {200003, -1}, {3 * 65536 + 300, 0x80},
                            {200003, 0x7F}, {131072, 0xFF}};
    for (const stCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.mLength << " bytes of " << test.mFill);
        std::vector<uint8_t> bytes(test.mLength);
        uint32_t seed = 7;
        for (uint8_t& byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = test.mFill < 0 ? static_cast<uint8_t>(seed >> 16) : static_cast<uint8_t>(test.mFill);
        }
        uint32_t expected = 0;
        for (const uint8_t byte : bytes)
            expected += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
        EXPECT_EQ(CKUPByteSum::Sum(bytes.data(), bytes.size()), expected);

        std::vector<uint8_t> masked(bytes);
        for (uint8_t& byte : masked)
            byte ^= kKUPDataMask;
        EXPECT_EQ(CKUPByteSum::UnmaskAndSum(masked.data(), masked.size(), kKUPDataMask), expected);
        EXPECT_TRUE(masked == bytes);
    }
}

} // namespace
