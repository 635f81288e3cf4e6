// Reading a firmware image again, reading long texts, and sums over buffers
// of nearly 4 GiB.
#include "FirmwareImageWriter.h"
#include "KUPData.h"
#include "KUPFile.h"
#include "KUPMemoryBlock.h"
#include "PosixStorageFile.h"
#include "StorageManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace NKDATest;

namespace {

// Passes everything to a file and notes how much was read, and in how large
// a piece at most.
class CCountingFile : public CStorageFile
{
public:
    explicit CCountingFile(CStorageFile& inFile) : mFile(inFile) {}

    int64_t Read(void* outBuffer, uint64_t inLength) override
    {
        mLargestRead = std::max(mLargestRead, inLength);
        const int64_t count = mFile.Read(outBuffer, inLength);
        if (count > 0)
            mBytesRead += static_cast<uint64_t>(count);
        return count;
    }
    int64_t Write(const void* inBuffer, uint64_t inLength) override { return mFile.Write(inBuffer, inLength); }
    int64_t Seek(int64_t inOffset, uint32_t inOrigin) override { return mFile.Seek(inOffset, inOrigin); }
    int64_t GetPosition() override { return mFile.GetPosition(); }
    int GetSize(int64_t& outSize) override { return mFile.GetSize(outSize); }
    int SetSize(int64_t inSize) override { return mFile.SetSize(inSize); }
    bool IsReadable() override { return mFile.IsReadable(); }
    bool IsWritable() override { return mFile.IsWritable(); }
    int64_t GetModificationTime() override { return mFile.GetModificationTime(); }
    int Flush() override { return mFile.Flush(); }

    uint64_t mBytesRead = 0;
    uint64_t mLargestRead = 0;

private:
    CStorageFile& mFile;
};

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
        CCountingFile counting(*file);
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
    CCountingFile counting(*file);
    CKUPData data;
    CKUPFile kup(counting, false, data);
    kup.Load(true);
    EXPECT_EQ(data.mHeader.mTName, std::wstring(4 * 1024 * 1024, L'y'));
    EXPECT_LE(counting.mLargestRead, 64u * 1024u);
    ExpectTwoImages(data);
}

TEST(KUPMemoryBlockSum, ABufferOfNearly4GiBIsSummedToItsEnd)
{
    // Untouched pages of a private mapping read as zeros and cost no memory.
    const uint64_t size = 0xFFFFFFFFull;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    uint8_t* bytes = static_cast<uint8_t*>(mapping);
    bytes[0] = 0x05;
    bytes[0xFFFF0000ull] = 0x7F; // in the last run
    bytes[size - 1] = 0xFE;      // -2, the very last byte
    EXPECT_EQ(CKUPMemoryBlock::SumOfSignedBytes(bytes, size), 5u + 0x7Fu - 2u);
    munmap(mapping, size);
}

} // namespace
