#include "RIFFFile.h"

#include "StorageFile.h"

CRIFFFile::CRIFFFile(CStorageFile& inFile, uint32_t inFormType, bool inWriting, bool inBigEndian)
    : CRIFFBase(inFormType, inWriting, inBigEndian)
    , mFile(inFile)
{
    begin();
}

CRIFFFile::~CRIFFFile()
{
    end();
}

int64_t CRIFFFile::read(void* outBuffer, uint64_t inLength)
{
    return mFile.Read(outBuffer, inLength);
}

int64_t CRIFFFile::write(const void* inBuffer, uint64_t inLength)
{
    return mFile.Write(inBuffer, inLength);
}

int64_t CRIFFFile::writeByte(uint8_t inByte, uint64_t inCount)
{
    return mFile.WriteByte(inByte, inCount);
}

int64_t CRIFFFile::seek(int64_t inOffset, uint32_t inOrigin)
{
    return mFile.Seek(inOffset, inOrigin);
}

int CRIFFFile::getSize(int64_t& outSize)
{
    return mFile.GetSize(outSize);
}

int CRIFFFile::setSize(int64_t inSize)
{
    return mFile.SetSize(inSize);
}
