/*
 * Checks how CSortedKUPData sorts the memory blocks of a CKUPData by address, spans them from the
 * lowest start to the highest end, and computes a 16-bit CRC over that span, counting gaps and
 * unstored tails as zero bytes. Each test builds images and blocks directly in memory, calls
 * BuildMemBlockEntryVec on a map, and reads back the range, the entries and the CRC. ReferenceCRC
 * recomputes the expected value bit by bit over a byte range laid out by hand, so every CRC case
 * is a comparison against that explicit range.
 */
#include "SortedKUPData.h"
#include "KUPData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bit by bit, independent of the table-driven CRC under test.
uint16_t ReferenceCRC(const std::vector<uint8_t>& inBytes)
{
    // Starts at 0; each byte is XORed into the low bits, then shifted right eight times, with
    // 0xA001 XORed in whenever the bit shifted out was 1.
    uint16_t crc = 0;
    for (uint8_t byte : inBytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Values step by 7 from inFirst and wrap modulo 256, e.g. Bytes(4, 200) gives 200, 207, 214, 221;
// a start of 0 makes the first byte zero.
std::vector<uint8_t> Bytes(size_t inCount, uint8_t inFirst)
{
    std::vector<uint8_t> bytes(inCount);
    for (size_t i = 0; i < inCount; ++i)
        bytes[i] = static_cast<uint8_t>(inFirst + 7 * i);
    return bytes;
}

void Append(std::vector<uint8_t>& ioBytes, const std::vector<uint8_t>& inMore)
{
    ioBytes.insert(ioBytes.end(), inMore.begin(), inMore.end());
}

class SortedKUPDataTest : public ::testing::Test
{
protected:
    CKUPImage& AddImage(bool inPobs = false)
    {
        mData.mImages.push_back(std::make_unique<CKUPImage>());
        mData.mImages.back()->mPobs = inPobs;
        return *mData.mImages.back();
    }

    // inDataSize is the block's size in memory and may differ from the number of stored bytes; a
    // block with nothing stored gets no buffer at all, which the zero-filled cases rely on.
    static void AddBlock(CKUPImage& ioImage, uint32_t inAddress, uint32_t inDataSize,
                         const std::vector<uint8_t>& inStored)
    {
        auto block = std::make_unique<CKUPMemoryBlock>();
        block->mDestAddress = inAddress;
        block->mDataSize = inDataSize;
        block->mFileBufferSize = static_cast<uint32_t>(inStored.size());
        if (!inStored.empty()) {
            block->AllocateBuffer();
            std::memcpy(block->BufferAddress(), inStored.data(), inStored.size());
        }
        ioImage.mMemoryBlocks.push_back(std::move(block));
    }

    // A fresh map per call, so no result of an earlier build can leak into this one.
    CSortedKUPData Build(bool inIncludeBootLoader = false)
    {
        CSortedKUPData map;
        map.BuildMemBlockEntryVec(mData, inIncludeBootLoader);
        return map;
    }

    CKUPData mData;
};

TEST_F(SortedKUPDataTest, GapsAndZeroTailsCountAsZerosInEitherOrder)
{
    const std::vector<uint8_t> first = Bytes(16, 1);
    const std::vector<uint8_t> second = Bytes(4, 200);
    // Expected bytes: 16 stored bytes at 0x1000, zeros for the gap up to 0x1020, the 4 stored
    // bytes of the second block, then 4 zeros for its unstored tail, ending at offset 0x28.
    std::vector<uint8_t> range = first;
    range.resize(32, 0);
    Append(range, second);
    range.resize(0x28, 0);

    // Insertion order must not matter: both orders give the same range, the same CRC and entries
    // sorted by address.
    for (bool ascending : {true, false}) {
        mData.mImages.clear();
        CKUPImage& image = AddImage();
        if (ascending) {
            AddBlock(image, 0x1000, 0x10, first);
            AddBlock(image, 0x1020, 8, second);
        } else {
            AddBlock(image, 0x1020, 8, second);
            AddBlock(image, 0x1000, 0x10, first);
        }
        const CSortedKUPData map = Build();
        EXPECT_EQ(map.GetStartAddress(), 0x1000u);
        EXPECT_EQ(map.GetEndAddress(), 0x1027u);
        EXPECT_EQ(map.GetLength(), 0x28u);
        ASSERT_TRUE(map.IsCRCValid());
        EXPECT_EQ(map.GetCRC(), ReferenceCRC(range));
        ASSERT_EQ(map.GetEntries().size(), 2u);
        EXPECT_EQ(map.GetEntries()[0].GetAddress(), 0x1000u);
        EXPECT_EQ(map.GetEntries()[1].GetAddress(), 0x1020u);
    }
}

TEST_F(SortedKUPDataTest, TouchingBlocksNeedNoGapAndBlocksMaySpanImages)
{
    const std::vector<uint8_t> a = Bytes(5, 3);
    const std::vector<uint8_t> b = Bytes(9, 90);
    // The later block goes into the first image, so sorting has to work across images; a ends at
    // 0x205 exactly where b starts, leaving no zero between them.
    AddBlock(AddImage(), 0x205, 9, b);
    AddBlock(AddImage(), 0x200, 5, a);
    std::vector<uint8_t> range = a;
    Append(range, b);

    const CSortedKUPData map = Build();
    EXPECT_EQ(map.GetLength(), 14u);
    ASSERT_TRUE(map.IsCRCValid());
    EXPECT_EQ(map.GetCRC(), ReferenceCRC(range));
}

TEST_F(SortedKUPDataTest, OverlapLeavesTheRangeButNoCRC)
{
    CKUPImage& image = AddImage();
    // The second block starts 0x10 bytes before the first ends; the span still runs from 0x1000 to
    // 0x102F.
    AddBlock(image, 0x1000, 0x20, Bytes(0x20, 0));
    AddBlock(image, 0x1010, 0x20, Bytes(0x20, 0));
    const CSortedKUPData map = Build();
    EXPECT_FALSE(map.IsCRCValid());
    EXPECT_EQ(map.GetStartAddress(), 0x1000u);
    EXPECT_EQ(map.GetEndAddress(), 0x102Fu);
    EXPECT_EQ(map.GetLength(), 0x30u);
}

TEST_F(SortedKUPDataTest, BootLoaderImagesTakePartOnlyWhenAskedFor)
{
    // An image with mPobs set is left out by default, so the map has no entries and reports no
    // CRC.
    AddBlock(AddImage(true), 0x0, 4, Bytes(4, 9));
    CSortedKUPData map = Build();
    EXPECT_TRUE(map.GetEntries().empty());
    EXPECT_FALSE(map.IsCRCValid());
    EXPECT_EQ(map.GetLength(), 0u);

    AddBlock(AddImage(false), 0x100, 4, Bytes(4, 1));
    // Without the boot image the span is 0x100 to 0x103; with it the span starts at 0 and the
    // bytes 4 to 0xFF are counted as zeros, length 0x104.
    map = Build(false);
    EXPECT_EQ(map.GetStartAddress(), 0x100u);
    EXPECT_EQ(map.GetLength(), 4u);
    map = Build(true);
    EXPECT_EQ(map.GetStartAddress(), 0u);
    EXPECT_EQ(map.GetLength(), 0x104u);
    EXPECT_TRUE(map.IsCRCValid());

    // A rebuild forgets the previous result.
    mData.mImages.clear();
    // Same map object, now with no images: everything returns to empty values.
    map.BuildMemBlockEntryVec(mData, true);
    EXPECT_TRUE(map.GetEntries().empty());
    EXPECT_FALSE(map.IsCRCValid());
    EXPECT_EQ(map.GetStartAddress(), 0u);
    EXPECT_EQ(map.GetEndAddress(), 0u);
    EXPECT_EQ(map.GetLength(), 0u);
}

// A file may store more bytes than the block's size: the excess is not part
// of the block, so the CRC must match what the range and the download cover.
TEST_F(SortedKUPDataTest, StoredBytesBeyondTheDataSizeAreLeftOut)
{
    const std::vector<uint8_t> stored = Bytes(12, 5);
    CKUPImage& image = AddImage();
    // 12 bytes are stored but only 8 belong to the block, and the next block starts at 0x18 = 0x10
    // + 8, so the last 4 stored bytes must not appear in the CRC.
    AddBlock(image, 0x10, 8, stored);
    AddBlock(image, 0x18, 2, {0xAA, 0xBB});
    std::vector<uint8_t> range(stored.begin(), stored.begin() + 8);
    Append(range, {0xAA, 0xBB});

    const CSortedKUPData map = Build();
    EXPECT_EQ(map.GetLength(), 10u);
    ASSERT_TRUE(map.IsCRCValid());
    EXPECT_EQ(map.GetCRC(), ReferenceCRC(range));
    EXPECT_EQ(map.GetEntries()[0].GetStoredSize(), 8u);
}

TEST_F(SortedKUPDataTest, BlocksWithoutStoredBytesAreAllZeros)
{
    CKUPImage& image = AddImage();
    // 0x30 zero bytes from the block without a buffer, zeros for 0x30 to 0x3F, and the empty block
    // at 0x40 adds no byte, so the span ends at 0x3F.
    AddBlock(image, 0x0, 0x30, {});
    AddBlock(image, 0x40, 0, {});
    const CSortedKUPData map = Build();
    EXPECT_EQ(map.GetLength(), 0x40u);
    ASSERT_TRUE(map.IsCRCValid());
    EXPECT_EQ(map.GetCRC(), ReferenceCRC(std::vector<uint8_t>(0x40, 0)));
}

TEST_F(SortedKUPDataTest, RangeMustFitTheAddressSpace)
{
    // Ends exactly at the last address: valid.
    AddBlock(AddImage(), 0xFFFFFF00u, 0x100, Bytes(0x100, 1));
    // 0xFFFFFF00 + 0x100 - 1 = 0xFFFFFFFF, the highest 32-bit address.
    CSortedKUPData map = Build();
    EXPECT_EQ(map.GetEndAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(map.GetLength(), 0x100u);
    EXPECT_TRUE(map.IsCRCValid());

    // One byte further would wrap to a tiny range: no CRC instead.
    mData.mImages.clear();
    // 0xFFFFFF00 + 0x101 would end at 2^32; the end address stays at 0xFFFFFFFF and the CRC is
    // marked invalid.
    AddBlock(AddImage(), 0xFFFFFF00u, 0x101, Bytes(0x100, 1));
    map = Build();
    EXPECT_FALSE(map.IsCRCValid());
    EXPECT_EQ(map.GetStartAddress(), 0xFFFFFF00u);
    EXPECT_EQ(map.GetEndAddress(), 0xFFFFFFFFu);

    // The whole space is 2^32 bytes, one more than a length can say.
    mData.mImages.clear();
    CKUPImage& image = AddImage();
    AddBlock(image, 0x0, 4, Bytes(4, 1));
    // Addresses 0 through 0xFFFFFFFF make 2^32 bytes; the length saturates at 0xFFFFFFFF and the
    // CRC is refused.
    AddBlock(image, 0xFFFFFFF0u, 0x10, Bytes(4, 1));
    map = Build();
    EXPECT_FALSE(map.IsCRCValid());
    EXPECT_EQ(map.GetLength(), 0xFFFFFFFFu);
}

TEST_F(SortedKUPDataTest, HugeGapIsCountedWithoutWalkingIt)
{
    const std::vector<uint8_t> a = Bytes(3, 1);
    const std::vector<uint8_t> b = Bytes(3, 2);

    // A gap small enough to check byte by byte.
    CKUPImage& image = AddImage();
    AddBlock(image, 0x0, 3, a);
    // A gap of 100000 zero bytes between the two 3-byte blocks, short enough to spell out in the
    // reference range.
    AddBlock(image, 100003, 3, b);
    std::vector<uint8_t> range = a;
    range.resize(100003, 0);
    Append(range, b);
    CSortedKUPData map = Build();
    ASSERT_TRUE(map.IsCRCValid());
    EXPECT_EQ(map.GetCRC(), ReferenceCRC(range));

    // Nearly the whole address space: must finish at once, not in seconds.
    mData.mImages.clear();
    CKUPImage& wide = AddImage();
    AddBlock(wide, 0x0, 3, a);
    // The span is 0 to 0xFFFFFEFF, length 0xFFFFFF00; only validity and length are checked here,
    // with no reference CRC.
    AddBlock(wide, 0xFFFFFE00u, 0x100, Bytes(0x10, 2));
    map = Build();
    EXPECT_TRUE(map.IsCRCValid());
    EXPECT_EQ(map.GetLength(), 0xFFFFFF00u);
}

} // namespace
