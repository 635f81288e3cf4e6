/*
 * Builds chunk trees and turns them into RIFF bytes, with helpers that lay out a firmware image
 * for tests. AppendChunk walks a tree recursively, and a list's data is its children's bytes.
 * FirmwareImageBytes nests them as a "kup1" form holding a "head" list and a "body" list; the body
 * holds one "imag" list per image, each holding "mbpv" with one "mblk" list per block. All
 * integers are written little-endian.
 */
#include "FirmwareImageWriter.h"

#include <fstream>
#include <utility>

namespace NKDATest {

namespace {

// Writes the low byte first: 0x12345678 becomes 78 56 34 12.
void AppendU32(std::vector<uint8_t>& ioBytes, uint32_t inValue)
{
    for (int i = 0; i < 4; ++i)
        ioBytes.push_back(static_cast<uint8_t>(inValue >> (8 * i)));
}

// Shorter tags are padded with spaces and longer ones are cut to four: "ab" gives 'a' 'b' ' ' ' '.
void AppendTag(std::vector<uint8_t>& ioBytes, const std::string& inTag)
{
    for (size_t i = 0; i < 4; ++i)
        ioBytes.push_back(i < inTag.size() ? static_cast<uint8_t>(inTag[i]) : ' ');
}

// Writes the tag, the size and the data, plus one pad byte; a list's size covers its children's
// bytes with their own headers and pads.
void AppendChunk(std::vector<uint8_t>& ioBytes, const stTestChunk& inChunk)
{
    std::vector<uint8_t> data;
    if (inChunk.mIsList) {
        for (const stTestChunk& child : inChunk.mChildren)
            AppendChunk(data, child);
    } else {
        data = inChunk.mData;
    }
    AppendTag(ioBytes, inChunk.mTag);
    // mClaimedSize replaces only the size field, so a test can claim a wrong size while the real
    // data still follows.
    AppendU32(ioBytes, inChunk.mClaimedSize.value_or(static_cast<uint32_t>(data.size())));
    ioBytes.insert(ioBytes.end(), data.begin(), data.end());
    // The pad byte is not counted in the size field: a 3-byte leaf takes 8 + 3 + 1 = 12 bytes and
    // says 3.
    if (data.size() % 2 != 0)
        ioBytes.push_back(0);
}

} // namespace

stTestChunk Leaf(const std::string& inTag, std::vector<uint8_t> inData)
{
    stTestChunk chunk;
    chunk.mTag = inTag;
    chunk.mData = std::move(inData);
    return chunk;
}

stTestChunk List(const std::string& inTag, std::vector<stTestChunk> inChildren)
{
    stTestChunk chunk;
    chunk.mTag = inTag;
    chunk.mChildren = std::move(inChildren);
    chunk.mIsList = true;
    return chunk;
}

stTestChunk U32Leaf(const std::string& inTag, uint32_t inValue)
{
    std::vector<uint8_t> data;
    AppendU32(data, inValue);
    return Leaf(inTag, std::move(data));
}

stTestChunk U8Leaf(const std::string& inTag, uint8_t inValue)
{
    return Leaf(inTag, {inValue});
}

// Each UTF-16 unit goes low byte first: u"ab" terminated gives 'a' 0 'b' 0 0 0, six bytes.
stTestChunk WStringLeaf(const std::string& inTag, const std::u16string& inText, bool inTerminate)
{
    std::vector<uint8_t> data;
    for (char16_t unit : inText) {
        data.push_back(static_cast<uint8_t>(unit & 0xFF));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (inTerminate) {
        data.push_back(0);
        data.push_back(0);
    }
    return Leaf(inTag, std::move(data));
}

std::vector<uint8_t> ChunkBytes(const stTestChunk& inChunk)
{
    std::vector<uint8_t> bytes;
    AppendChunk(bytes, inChunk);
    return bytes;
}

// The size field counts the form type and the chunks but not its own 8 bytes: a "kup1" form with a
// single U8Leaf gives 4 + 8 + 1 + 1 (pad) = 14.
std::vector<uint8_t> RIFFBytes(const std::string& inFormType, const std::vector<stTestChunk>& inChunks)
{
    std::vector<uint8_t> body;
    AppendTag(body, inFormType);
    for (const stTestChunk& chunk : inChunks)
        AppendChunk(body, chunk);
    std::vector<uint8_t> bytes;
    bytes.reserve(body.size() + 8);
    AppendTag(bytes, "RIFF");
    AppendU32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Leaves the file buffer size and the checksum unset, so BlockChunk derives them.
stTestBlock MakeBlock(uint32_t inAddress, std::vector<uint8_t> inData)
{
    stTestBlock block;
    block.mAddress = inAddress;
    block.mDataSize = static_cast<uint32_t>(inData.size());
    block.mData = std::move(inData);
    return block;
}

// Wraps modulo 2^32, and each byte is sign-extended first: address 0x100, data size 2, buffer size
// 2 and bytes {0x01, 0xFF} give 0x100 + 2 + 2 + 1 - 1 = 0x104.
uint32_t FirmwareBlockCheckSum(uint32_t inAddress, uint32_t inDataSize, uint32_t inFileBufferSize,
                               const std::vector<uint8_t>& inPlainData)
{
    uint32_t sum = inAddress + inDataSize + inFileBufferSize;
    for (uint8_t byte : inPlainData)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
    return sum;
}

stTestChunk HeaderChunk(const stTestHeader& inHeader)
{
    // The header's image count is written as given and is not taken from the number of images; the
    // strings are written with their zero terminator.
    return List("head", {
                            U32Leaf("vers", inHeader.mVersion),
                            U32Leaf("cbra", inHeader.mCbra),
                            U32Leaf("year", inHeader.mYear),
                            U8Leaf("mnth", inHeader.mMonth),
                            U8Leaf("mday", inHeader.mDay),
                            U8Leaf("hour", inHeader.mHour),
                            U8Leaf("minu", inHeader.mMinute),
                            U8Leaf("secd", inHeader.mSecond),
                            WStringLeaf("tnam", inHeader.mTName),
                            U8Leaf("smid", inHeader.mManufacturerID),
                            U8Leaf("fcms", inHeader.mFamilyCodeMS),
                            U8Leaf("fcls", inHeader.mFamilyCodeLS),
                            U8Leaf("fmcm", inHeader.mMemberCodeMS),
                            U8Leaf("fmcl", inHeader.mMemberCodeLS),
                            U32Leaf("osb#", inHeader.mOSBuild),
                            WStringLeaf("osvn", inHeader.mOSVersion),
                            U32Leaf("imct", inHeader.mImageCount),
                            U8Leaf("inbl", inHeader.mIncludesBootLoader ? 1 : 0),
                            WStringLeaf("blvn", inHeader.mBootLoaderVersion),
                            U8Leaf("fblr", inHeader.mForceBootLoader ? 1 : 0),
                        });
}

stTestChunk BlockChunk(const stTestBlock& inBlock)
{
    // The checksum is taken over the plain bytes, before masking, and uses the file buffer size
    // actually written.
    const uint32_t fileBufferSize = inBlock.mFileBufferSize.value_or(static_cast<uint32_t>(inBlock.mData.size()));
    const uint32_t checkSum = inBlock.mCheckSum.value_or(
        FirmwareBlockCheckSum(inBlock.mAddress, inBlock.mDataSize, fileBufferSize, inBlock.mData));
    // Each byte is XORed with kFirmwareDataMask, so masking the written bytes again gives the
    // plain data back.
    std::vector<uint8_t> masked = inBlock.mData;
    for (uint8_t& byte : masked)
        byte = static_cast<uint8_t>(byte ^ kFirmwareDataMask);
    return List("mblk", {
                            U32Leaf("dadr", inBlock.mAddress),
                            U32Leaf("dtsz", inBlock.mDataSize),
                            U32Leaf("fbsz", fileBufferSize),
                            Leaf("buff", std::move(masked)),
                            U32Leaf("chsm", checkSum),
                        });
}

stTestChunk ImageChunk(const stTestImage& inImage)
{
    std::vector<stTestChunk> blocks;
    for (const stTestBlock& block : inImage.mBlocks)
        blocks.push_back(BlockChunk(block));
    // The pobs byte comes first, then the blocks in the order given.
    return List("imag", {U8Leaf("pobs", inImage.mPobs ? 1 : 0), List("mbpv", std::move(blocks))});
}

stTestChunk BodyChunk(const std::vector<stTestImage>& inImages)
{
    std::vector<stTestChunk> images;
    for (const stTestImage& image : inImages)
        images.push_back(ImageChunk(image));
    return List("body", std::move(images));
}

// The header chunk always comes before the body.
std::vector<uint8_t> FirmwareImageBytes(const stTestFirmware& inFirmware)
{
    return RIFFBytes("kup1", {HeaderChunk(inFirmware.mHeader), BodyChunk(inFirmware.mImages)});
}

// Truncates any existing file; false when opening or writing failed.
bool WriteFileBytes(const std::string& inPath, const std::vector<uint8_t>& inBytes)
{
    std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(inBytes.data()), static_cast<std::streamsize>(inBytes.size()));
    return static_cast<bool>(file);
}

} // namespace NKDATest
