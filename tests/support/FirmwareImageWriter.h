#pragma once

// Writes RIFF files and firmware image files for tests, valid or broken on
// purpose. Self-contained: it uses nothing but the standard library, so it
// can be an independent check of the readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NKDATest {

// One chunk to write: a leaf with its data, or a list of chunks.
struct stTestChunk {
    std::string mTag; // four characters
    std::vector<uint8_t> mData;
    std::vector<stTestChunk> mChildren;
    bool mIsList = false;
    // Written as the size field in place of the real size.
    std::optional<uint32_t> mClaimedSize;
};

stTestChunk Leaf(const std::string& inTag, std::vector<uint8_t> inData);
stTestChunk List(const std::string& inTag, std::vector<stTestChunk> inChildren);
stTestChunk U32Leaf(const std::string& inTag, uint32_t inValue);
stTestChunk U8Leaf(const std::string& inTag, uint8_t inValue);
// UTF-16LE units, with a terminating zero unit when inTerminate is set.
stTestChunk WStringLeaf(const std::string& inTag, const std::u16string& inText, bool inTerminate = true);

// A chunk with its header and pad byte.
std::vector<uint8_t> ChunkBytes(const stTestChunk& inChunk);
// "RIFF", size, form type and the chunks.
std::vector<uint8_t> RIFFBytes(const std::string& inFormType, const std::vector<stTestChunk>& inChunks);

// The constant the data bytes of a firmware image are combined with.
constexpr uint8_t kFirmwareDataMask = 0x5A;

struct stTestHeader {
    uint32_t mVersion = 1;
    uint32_t mCbra = 1;
    uint32_t mYear = 2008;
    uint8_t mMonth = 4;
    uint8_t mDay = 17;
    uint8_t mHour = 13;
    uint8_t mMinute = 5;
    uint8_t mSecond = 30;
    std::u16string mTName = u"image";
    uint8_t mManufacturerID = 0x7D;
    uint8_t mFamilyCodeMS = 7;
    uint8_t mFamilyCodeLS = 1;
    uint8_t mMemberCodeMS = 0;
    uint8_t mMemberCodeLS = 6;
    uint32_t mOSBuild = 1234;
    std::u16string mOSVersion = u"1.10";
    uint32_t mImageCount = 1;
    bool mIncludesBootLoader = false;
    std::u16string mBootLoaderVersion = u"BL1.02";
    bool mForceBootLoader = false;
};

struct stTestBlock {
    uint32_t mAddress = 0;
    uint32_t mDataSize = 0;
    std::vector<uint8_t> mData; // plain bytes, masked when written
    // Default: the number of data bytes.
    std::optional<uint32_t> mFileBufferSize;
    // Default: the right checksum.
    std::optional<uint32_t> mCheckSum;
};

struct stTestImage {
    bool mPobs = false;
    std::vector<stTestBlock> mBlocks;
};

struct stTestFirmware {
    stTestHeader mHeader;
    std::vector<stTestImage> mImages;
};

// A block whose data size is its number of data bytes.
stTestBlock MakeBlock(uint32_t inAddress, std::vector<uint8_t> inData);

// dadr + dtsz + fbsz + every plain byte taken as signed, modulo 2^32.
uint32_t FirmwareBlockCheckSum(uint32_t inAddress, uint32_t inDataSize, uint32_t inFileBufferSize,
                               const std::vector<uint8_t>& inPlainData);

stTestChunk HeaderChunk(const stTestHeader& inHeader);
stTestChunk BlockChunk(const stTestBlock& inBlock);
stTestChunk ImageChunk(const stTestImage& inImage);
stTestChunk BodyChunk(const std::vector<stTestImage>& inImages);
std::vector<uint8_t> FirmwareImageBytes(const stTestFirmware& inFirmware);

bool WriteFileBytes(const std::string& inPath, const std::vector<uint8_t>& inBytes);

} // namespace NKDATest
