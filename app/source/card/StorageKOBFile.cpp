#include "StorageKOBFile.h"

#include "KOBHeader.h"
#include "SafeFileWriter.h"
#include "StorageKOBFileException.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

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

void WriteOrFail(CSafeFileWriter& ioFile, const char* inData, size_t inLength)
{
    if (!ioFile.Write(inData, inLength))
        throw CStorageKOBFileException(ioFile.GetError());
}

// The folders of a member path; a folder member is one itself. A leading
// '/' gives an empty first part, so that such paths only match their kind.
std::vector<std::string> FoldersOf(const CKOBHeader& inHeader)
{
    std::string path = inHeader.GetFilePath();
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (!inHeader.IsFolder())
        parts.pop_back();
    return parts;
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
    const QByteArray name = inName.toLatin1();
    return FindMember([&name](const std::string& inPath) { return EndsWith(inPath, name); }, outSize);
}

bool CStorageKOBFile::FindExactly(const QString& inPath, unsigned long* outSize)
{
    RequireReadable();
    if (!seek(0))
        Fail();
    const std::string wanted = inPath.toLatin1().toStdString();
    return FindMember([&wanted](const std::string& inPath) { return inPath == wanted; }, outSize);
}

bool CStorageKOBFile::FindMember(const std::function<bool(const std::string&)>& inMatches, unsigned long* outSize)
{
    RequireReadable();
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
        if (inMatches(header.GetFilePath())) {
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

QString CStorageKOBFile::ProjectFolder()
{
    RequireReadable();
    if (!seek(0))
        Fail();
    std::vector<std::string> shared;
    bool anyMember = false;
    char block[kBlock];
    while (!atEnd() && ReadWholeBlock(block)) {
        const CKOBHeader header = HeaderOf(block);
        if (!header.IsLegal()) {
            if (IsZeroBlock(block))
                continue;
            break;
        }
        const std::vector<std::string> folders = FoldersOf(header);
        if (!anyMember)
            shared = folders;
        const auto differ = std::mismatch(shared.begin(), shared.end(), folders.begin(), folders.end());
        shared.erase(differ.first, shared.end());
        anyMember = true;
        SkipDataBlocks(header.GetFileSize());
    }
    std::string folder;
    for (size_t i = 0; i < shared.size(); ++i)
        folder += (i > 0 ? "/" : "") + shared[i];
    // Without a folder of its own the project has no place for a memo.
    if (folder.empty())
        Fail();
    return QString::fromLatin1(folder.data(), qsizetype(folder.size()));
}

void CStorageKOBFile::WriteFile(const QString& inMemberPath, const QString& inText)
{
    const std::string memberPath = inMemberPath.toLatin1().toStdString();
    // Checked before anything is written: the name field could not hold it.
    if (memberPath.empty() || memberPath.size() > CKOBHeader::kMaxFilePath)
        Fail();
    RequireReadable();

    // Written beside the archive and moved over it on commit; discarded
    // unless committed.
    CSafeFileWriter copy(QFile::encodeName(fileName()).toStdString());
    if (!seek(0))
        Fail();
    if (!copy.Open())
        throw CStorageKOBFileException(copy.GetError());

    char block[kBlock];
    while (!atEnd()) {
        if (!ReadWholeBlock(block))
            break;
        const CKOBHeader header = HeaderOf(block);
        if (!header.IsLegal())
            continue;
        const unsigned long size = header.GetFileSize();
        const std::string path = header.GetFilePath();
        if (path == memberPath) {
            SkipDataBlocks(size);
            continue;
        }
        // A member inside a file could not be extracted.
        if (!header.IsFolder() && memberPath.compare(0, path.size() + 1, path + "/") == 0)
            Fail();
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
        WriteOrFail(copy, data.constData(), size_t(data.size()));
        const size_t fill =
            size_t(CKOBHeader::DataBlocks(static_cast<unsigned long>(data.size()))) * kBlock - size_t(data.size());
        if (!copy.WriteZeros(fill))
            throw CStorageKOBFileException(copy.GetError());
    }

    if (!copy.WriteZeros(2 * kBlock))
        throw CStorageKOBFileException(copy.GetError());

    close();
    if (!copy.Commit())
        throw CStorageKOBFileException(copy.GetError());
}
