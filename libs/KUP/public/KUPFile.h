#pragma once

#include "RIFFFile.h"

class CKUPData;
class CKUPHeader;

// Reads a firmware image file into a CKUPData. Construction checks the RIFF
// frame and the "kup1" form type; every failure throws a CBaseError and
// leaves the data partly filled, to be discarded.
class CKUPFile : public CRIFFFile
{
public:
    // ioData must be newly made and outlive this object.
    CKUPFile(CStorageFile& inFile, bool inWriting, CKUPData& ioData);

    // The header only; the body is skipped unread.
    void LoadHeader();
    // The whole file; with inVerify every block's checksum is checked.
    // Each load starts at the file's beginning and replaces what an earlier
    // one read.
    void Load(bool inVerify);

    // Throws CKUPIncompatibleVersion unless "vers" is not 0 and "cbra" is at
    // most 1.
    static void checkKUPVersion(const CKUPHeader& inHeader);
    // Throws CKUPCheckSumMismatch at the first block, in file order, whose
    // stored checksum differs from its data.
    void calculateCheckSums(bool inVerify);

private:
    void readContents(bool inHeaderOnly);

    CKUPData& mData;
    uint64_t mFileDataSize; // what the file can hold, the bound of all buffers
};
