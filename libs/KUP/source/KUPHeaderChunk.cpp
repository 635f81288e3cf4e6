/*
 * Reads the KUP header. kHeaderTags lists twenty fixed sub-chunk tags, and for each tag met a
 * typed reader is built over the matching CKUPHeader field. Values are therefore written straight
 * into the header the caller owns.
 */
#include "KUPHeaderChunk.h"

#include "BoolChunk.h"
#include "KUPHeader.h"
#include "KUPTags.h"
#include "PortingAssert.h"
#include "UInt32Chunk.h"
#include "UInt8Chunk.h"
#include "WStringChunk.h"

namespace {

// The order in which GetNthSubChunkTag names the header's sub-chunks. A tag added here without a
// case in MakeNthSubChunkObject gets no reader object.
constexpr uint32_t kHeaderTags[] = {
    TAG_VERSION,
    TAG_CBRA,
    TAG_YEAR,
    TAG_MONTH,
    TAG_DAY,
    TAG_HOUR,
    TAG_MINUTE,
    TAG_SECOND,
    TAG_TNAME,
    TAG_MANUFACTURER_ID,
    TAG_FAMILY_CODE_MS,
    TAG_FAMILY_CODE_LS,
    TAG_MEMBER_CODE_MS,
    TAG_MEMBER_CODE_LS,
    TAG_OS_BUILD,
    TAG_OS_VERSION,
    TAG_IMAGE_COUNT,
    TAG_INCLUDES_BOOT_LOADER,
    TAG_BOOT_LOADER_VERSION,
    TAG_FORCE_BOOT_LOADER,
};

// Derived from the array, so the count follows any added tag; it is 20 here.
constexpr int kNumHeaderTags = static_cast<int>(sizeof(kHeaderTags) / sizeof(kHeaderTags[0]));

} // namespace

// Keeps a reference, so the header must outlive this chunk.
CKUPHeaderChunk::CKUPHeaderChunk(CKUPHeader& ioHeader) : CRIFFChunk(TAG_HEADER), mHeader(ioHeader)
{
}

int CKUPHeaderChunk::GetNumSubChunks() const
{
    return kNumHeaderTags;
}

uint32_t CKUPHeaderChunk::GetNthSubChunkTag(int inIndex) const
{
    PORTING_ASSERT(inIndex >= 0 && inIndex < kNumHeaderTags);
    return kHeaderTags[inIndex];
}

// Chooses the reader by the field's type. Version, cbra, year, OS build and image count are
// 32-bit. The date and time parts and the identification codes are 8-bit. The name and the two
// version texts are wide strings, and the two boot-loader flags are bools. inNth is not checked
// here, unlike in the image and memory block chunks.
CRIFFChunk* CKUPHeaderChunk::MakeNthSubChunkObject(uint32_t inTag, int32_t, bool)
{
    switch (inTag) {
    case TAG_VERSION:
        return new CUInt32Chunk(inTag, mHeader.mVersion);
    case TAG_CBRA:
        return new CUInt32Chunk(inTag, mHeader.mCbra);
    case TAG_YEAR:
        return new CUInt32Chunk(inTag, mHeader.mYear);
    case TAG_MONTH:
        return new CUInt8Chunk(inTag, mHeader.mMonth);
    case TAG_DAY:
        return new CUInt8Chunk(inTag, mHeader.mDay);
    case TAG_HOUR:
        return new CUInt8Chunk(inTag, mHeader.mHour);
    case TAG_MINUTE:
        return new CUInt8Chunk(inTag, mHeader.mMinute);
    case TAG_SECOND:
        return new CUInt8Chunk(inTag, mHeader.mSecond);
    case TAG_TNAME:
        return new CWStringChunk(inTag, mHeader.mTName);
    case TAG_MANUFACTURER_ID:
        return new CUInt8Chunk(inTag, mHeader.mManufacturerID);
    case TAG_FAMILY_CODE_MS:
        return new CUInt8Chunk(inTag, mHeader.mFamilyCodeMS);
    case TAG_FAMILY_CODE_LS:
        return new CUInt8Chunk(inTag, mHeader.mFamilyCodeLS);
    case TAG_MEMBER_CODE_MS:
        return new CUInt8Chunk(inTag, mHeader.mMemberCodeMS);
    case TAG_MEMBER_CODE_LS:
        return new CUInt8Chunk(inTag, mHeader.mMemberCodeLS);
    case TAG_OS_BUILD:
        return new CUInt32Chunk(inTag, mHeader.mOSBuild);
    case TAG_OS_VERSION:
        return new CWStringChunk(inTag, mHeader.mOSVersion);
    case TAG_IMAGE_COUNT:
        return new CUInt32Chunk(inTag, mHeader.mImageCount);
    case TAG_INCLUDES_BOOT_LOADER:
        return new CBoolChunk(inTag, mHeader.mIncludesBootLoader);
    case TAG_BOOT_LOADER_VERSION:
        return new CWStringChunk(inTag, mHeader.mBootLoaderVersion);
    case TAG_FORCE_BOOT_LOADER:
        return new CBoolChunk(inTag, mHeader.mForceBootLoader);
    // Unknown tags get no reader object.
    default:
        return nullptr;
    }
}
