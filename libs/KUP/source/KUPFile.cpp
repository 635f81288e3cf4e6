/*
 * Loads a KUP file into a CKUPData. Each load rewinds, clears the data and visits the root chunk
 * with a buffer budget taken from GetLimit() at construction, then checks the header's version. A
 * full load also requires that each block declaring file bytes has a buffer. When asked, it
 * compares every block's loaded checksum with the one stored in the file.
 */
#include "KUPFile.h"

#include "KUPCheckSumMismatch.h"
#include "KUPChunk.h"
#include "KUPData.h"
#include "KUPError.h"
#include "KUPIncompatibleVersion.h"
#include "KUPTags.h"
#include "PortingAssert.h"
#include "RIFFReader.h"

CKUPFile::CKUPFile(CStorageFile& inFile, bool inWriting, CKUPData& ioData)
    : CRIFFFile(inFile, TAG_KUP_FORM, inWriting)
    , mData(ioData)
    , mFileDataSize(GetLimit())
{
    // Construction requires data that holds no images yet.
    PORTING_ASSERT(mData.mImages.empty());
}

void CKUPFile::LoadHeader()
{
    readContents(true);
    checkKUPVersion(mData.mHeader);
}

void CKUPFile::Load(bool inVerify)
{
    readContents(false);
    checkKUPVersion(mData.mHeader);
    for (const auto& image : mData.mImages) {
        for (const auto& block : image->mMemoryBlocks) {
            // A block with a nonzero fbsz but no buffer chunk makes the file invalid.
            if (block->mFileBufferSize > 0 && block->BufferAddress() == nullptr)
                throw CKUPError();
        }
    }
    if (inVerify)
        calculateCheckSums(inVerify);
}

void CKUPFile::checkKUPVersion(const CKUPHeader& inHeader)
{
    if (inHeader.mVersion == 0 || inHeader.mCbra > 1)
        throw CKUPIncompatibleVersion();
}

void CKUPFile::calculateCheckSums(bool inVerify)
{
    if (!inVerify)
        return;
    for (const auto& image : mData.mImages) {
        for (const auto& block : image->mMemoryBlocks) {
            if (block->LoadedCheckSum() != block->mCheckSum)
                throw CKUPCheckSumMismatch();
        }
    }
}

void CKUPFile::readContents(bool inHeaderOnly)
{
    // Every load reads the file from its start into fresh data, so that a
    // header-only load may be followed by a whole one.
    begin();
    mData.mHeader = CKUPHeader();
    mData.mImages.clear();
    // The budget is a local copy, so every load starts with the whole of it.
    uint64_t bufferBudget = mFileDataSize;
    CKUPChunk root(mData, inHeaderOnly, bufferBudget);
    CRIFFReader reader(*this);
    reader.Visit(root);
}
