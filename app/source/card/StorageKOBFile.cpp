#include "StorageKOBFile.h"

#include "KOBHeader.h"
#include "StorageKOBFileException.h"

#include <QByteArray>
#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr qint64 kBlock = CKOBHeader::kBlockSize;

[[noreturn]] void Fail()
{
    throw CStorageKOBFileException();
}

bool IsZeroBlock(const char* inBlock)
{
    return std::all_of(inBlock, inBlock + kBlock, [](char c) { return c == 0; });
}

CKOBHeader HeaderOf(const char* inBlock)
{
    return CKOBHeader(reinterpret_cast<const unsigned char*>(inBlock));
}

bool EndsWith(const std::string& inText, const QByteArray& inEnd)
{
    const size_t n = size_t(inEnd.size());
    return inText.size() >= n && std::memcmp(inText.data() + inText.size() - n, inEnd.data(), n) == 0;
}

void WriteOrFail(QSaveFile& ioFile, const char* inData, qint64 inLength)
{
    if (ioFile.write(inData, inLength) != inLength)
        Fail();
}

} // namespace

CStorageKOBFile::CStorageKOBFile() = default;

CStorageKOBFile::CStorageKOBFile(const QString& inPath) : QFile(inPath)
{
}

CStorageKOBFile::~CStorageKOBFile()
{
    if (isOpen())
        close();
}

bool CStorageKOBFile::OpenReadOnly()
{
    return open(QIODevice::ReadOnly);
}

bool CStorageKOBFile::OpenWriteOnly()
{
    return open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void CStorageKOBFile::SetName(const QString& inPath)
{
    if (isOpen())
        close();
    setFileName(inPath);
}

int CStorageKOBFile::ReadBlock(char* outBuffer, unsigned inLength)
{
    return int(read(outBuffer, std::min<qint64>(inLength, INT_MAX)));
}

int CStorageKOBFile::WriteBlock(const char* inData, unsigned inLength)
{
    return int(write(inData, std::min<qint64>(inLength, INT_MAX)));
}

int CStorageKOBFile::WriteBlock(const std::string& inData, unsigned inLength)
{
    return WriteBlock(inData.data(), unsigned(std::min<size_t>(inLength, inData.size())));
}

void CStorageKOBFile::Close()
{
    close();
}

void CStorageKOBFile::Flush()
{
    flush();
}

bool CStorageKOBFile::Delete()
{
    return remove();
}

bool CStorageKOBFile::IsValid() const
{
    return exists();
}

void CStorageKOBFile::RequireReadable()
{
    if (!isOpen() && !open(QIODevice::ReadOnly))
        Fail();
    if (!isReadable())
        Fail();
}

bool CStorageKOBFile::ReadWholeBlock(char* outBlock)
{
    const qint64 got = read(outBlock, kBlock);
    if (got < 0)
        Fail();
    return got == kBlock;
}

void CStorageKOBFile::SkipDataBlocks(unsigned long inSize)
{
    const qint64 skip = qint64(CKOBHeader::DataBlocks(inSize)) * kBlock;
    if (!seek(pos() + skip))
        Fail();
}

QString CStorageKOBFile::RootPath()
{
    RequireReadable();
    char block[kBlock];
    if (!seek(0) || !ReadWholeBlock(block))
        Fail();
    const CKOBHeader header = HeaderOf(block);
    if (!header.IsLegal())
        Fail();
    const std::string path = header.GetFilePath();
    return QString::fromLatin1(path.data(), qsizetype(path.size()));
}

bool CStorageKOBFile::FindFile(const QString& inName, unsigned long* outSize)
{
    RequireReadable();
    const QByteArray name = inName.toLatin1();
    char block[kBlock];
    while (!atEnd()) {
        // A part block at the end cannot hold a header.
        if (!ReadWholeBlock(block))
            return false;
        const CKOBHeader header = HeaderOf(block);
        if (!header.IsLegal()) {
            // Earlier writers sometimes left a spare zero block after a member
            // of whole blocks; only other junk ends the search.
            if (IsZeroBlock(block))
                continue;
            return false;
        }
        const unsigned long size = header.GetFileSize();
        if (size == 0)
            continue;
        if (EndsWith(header.GetFilePath(), name)) {
            // A member cut short would hand the caller less than it was told.
            if (qint64(size) > QFile::size() - pos())
                Fail();
            if (outSize)
                *outSize = size;
            return true;
        }
        SkipDataBlocks(size);
    }
    return false;
}

void CStorageKOBFile::WriteFile(const QString& inMemberPath, const QString& inText)
{
    const std::string memberPath = inMemberPath.toLatin1().toStdString();
    // Checked before anything is written: the name field could not hold it.
    if (memberPath.empty() || memberPath.size() > CKOBHeader::kMaxFilePath)
        Fail();
    RequireReadable();

    // Written beside the archive and renamed over it on commit; discarded
    // unless committed.
    QSaveFile copy(fileName());
    if (!copy.open(QIODevice::WriteOnly) || !seek(0))
        Fail();

    char block[kBlock];
    while (!atEnd()) {
        if (!ReadWholeBlock(block))
            break;
        const CKOBHeader header = HeaderOf(block);
        if (!header.IsLegal())
            continue;
        const unsigned long size = header.GetFileSize();
        if (header.GetFilePath() == memberPath) {
            SkipDataBlocks(size);
            continue;
        }
        WriteOrFail(copy, block, kBlock);
        for (unsigned long i = CKOBHeader::DataBlocks(size); i > 0; --i) {
            if (!ReadWholeBlock(block))
                Fail();
            WriteOrFail(copy, block, kBlock);
        }
    }

    if (!inText.isEmpty()) {
        const QByteArray data = inText.toLatin1();
        CKOBHeader header;
        header.WriteFilePath(memberPath);
        header.WriteFileSize(unsigned(data.size()));
        header.WriteAttribute(0xA4);
        header.WriteMTime(long(QDateTime::currentSecsSinceEpoch()));
        header.WriteCheckSum();
        WriteOrFail(copy, header.GetRawData(), kBlock);
        WriteOrFail(copy, data.constData(), data.size());
        const qint64 fill =
            qint64(CKOBHeader::DataBlocks(static_cast<unsigned long>(data.size()))) * kBlock - data.size();
        std::memset(block, 0, sizeof block);
        WriteOrFail(copy, block, fill);
    }

    std::memset(block, 0, sizeof block);
    WriteOrFail(copy, block, kBlock);
    WriteOrFail(copy, block, kBlock);

    close();
    if (!copy.commit())
        Fail();
}
