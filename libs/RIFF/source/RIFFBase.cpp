/*
 * Reads RIFF structure from a byte source that subclasses supply through read, seek and getSize.
 * begin checks the outer header and form type and leaves the outer chunk open. StartReadingChunk
 * and StopReadingChunk then enter and leave nested chunks in matching pairs, and ReadChunkData
 * reads inside the innermost open chunk. mPosition is the reading offset and mLimit the end of the
 * open chunk's data; mStack keeps, for each open chunk, where to resume after it and the enclosing
 * limit.
 */
#include "RIFFBase.h"

#include "PortingAssert.h"
#include "RIFFTag.h"
#include "StorageBadFormType.h"
#include "StorageBadRIFF.h"
#include "StorageNestingErr.h"

#include <algorithm>

namespace {

uint32_t LittleEndianWord(const uint8_t* inBytes)
{
    return static_cast<uint32_t>(inBytes[0]) | static_cast<uint32_t>(inBytes[1]) << 8 |
           static_cast<uint32_t>(inBytes[2]) << 16 | static_cast<uint32_t>(inBytes[3]) << 24;
}

} // namespace

CRIFFBase::CRIFFBase(uint32_t inFormType, bool inWriting, bool inBigEndian)
    : mPosition(0)
    , mLimit(0)
    , mFormType(inFormType)
    , mWriting(inWriting)
    , mBigEndian(inBigEndian)
{
    // Only little-endian files are read; nothing here writes one.
    PORTING_ASSERT(!mWriting);
    PORTING_ASSERT(!mBigEndian);
}

CRIFFBase::~CRIFFBase() = default;

void CRIFFBase::begin()
{
    // Position and stack start afresh and the source is put at offset 0, so the two agree before
    // the header is read.
    mStack.clear();
    mPosition = 0;
    seek(0, 0);
    int64_t size = 0;
    // A size that cannot be read counts as 0, so the header read below finds no room and throws
    // CStorageBadRIFF.
    if (getSize(size) != 0 || size < 0)
        size = 0;
    if (static_cast<uint64_t>(size) > kMaxFileSize)
        throw CStorageBadRIFF();
    mLimit = static_cast<uint64_t>(size);

    uint32_t tag = 0;
    uint32_t chunkSize = 0;
    if (!StartReadingChunk(tag, chunkSize) || tag != RIFFTag("RIFF"))
        throw CStorageBadRIFF();

    // The form type word is read even when any form is accepted, so that the
    // form's chunks start after it.
    uint8_t form[4];
    if (ReadChunkData(sizeof(form), form) != sizeof(form))
        throw CStorageBadFormType();
    if (mFormType != 0 && LittleEndianWord(form) != mFormType)
        throw CStorageBadFormType();
}

void CRIFFBase::end()
{
    // Reading leaves nothing to finish.
}

bool CRIFFBase::StartReadingChunk(uint32_t& outTag, uint32_t& outSize)
{
    // When the open chunk has no bytes left, false ends the caller's loop over sub-chunks.
    if (mPosition >= mLimit)
        return false;

    uint8_t header[8];
    const int64_t count = read(header, sizeof(header));
    if (count != static_cast<int64_t>(sizeof(header)))
        throw CStorageBadRIFF();
    const uint32_t tag = LittleEndianWord(header);
    const uint32_t size = LittleEndianWord(header + 4);

    // For a 5-byte chunk whose header is at offset 12, the data spans 20 to 25, and the next chunk
    // resumes at 26, after the pad byte that follows odd-sized data.
    const uint64_t dataStart = mPosition + sizeof(header);
    const uint64_t dataEnd = dataStart + size;
    // A chunk may not run past its parent's data, so every read stays within the file size.
    if (dataEnd > mLimit)
        throw CStorageBadRIFF();

    mStack.push_back({dataEnd + (size & 1u), mLimit});
    mPosition = dataStart;
    mLimit = dataEnd;
    outTag = tag;
    outSize = size;
    return true;
}

void CRIFFBase::StopReadingChunk()
{
    if (mStack.empty())
        throw CStorageNestingErr();
    const tRIFFState state = mStack.back();
    mStack.pop_back();
    // The seek skips whatever part of the chunk, and its pad byte, was left unread.
    mPosition = state.mEnd;
    seek(static_cast<int64_t>(mPosition), 0);
    mLimit = state.mSavedLimit;
}

uint32_t CRIFFBase::ReadChunkData(uint32_t inLength, void* outBuffer)
{
    const uint64_t available = mLimit > mPosition ? mLimit - mPosition : 0;
    // Reads are cut at the end of the open chunk; 0 means nothing was left or the read failed.
    const uint64_t length = std::min<uint64_t>(inLength, available);
    if (length == 0)
        return 0;
    const int64_t count = read(outBuffer, length);
    if (count <= 0)
        return 0;
    mPosition += static_cast<uint64_t>(count);
    return static_cast<uint32_t>(count);
}
