/*
 * Gives read and write access to a KOB archive of header blocks followed by data, kept on disk as
 * a QFile. Every lookup first walks the whole archive with CKOBArchiveWalk into a member list,
 * then seeks the file to the chosen member's data, so the caller's next read returns that member's
 * bytes. To change or remove one member, Rewrite copies every other member unchanged into a
 * CSafeFileWriter beside the archive, appends the new member, ends the archive and commits the
 * copy over the original. Damaged archives, seek or read errors and write errors all throw
 * CStorageKOBFileException.
 */
#include "StorageKOBFile.h"

#include "KOBArchiveWalk.h"
#include "KOBHeader.h"
#include "SafeFileWriter.h"
#include "StorageKOBFileException.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Header and data sizes are counted in whole blocks of this size; the end of the archive is two
// zero blocks of it.
constexpr qint64 kBlock = CKOBHeader::kBlockSize;
// A card folder's attribute: mode 0777.
constexpr unsigned char kFolderAttribute = 0x02;
// Members are copied in pieces of this size, so that memory stays small
// whatever their size.
constexpr size_t kCopyBuffer = 64 * 1024;

// Throws the exception without a message; it is used for seek, read and open failures and for
// structural problems.
[[noreturn]] void Fail()
{
    throw CStorageKOBFileException();
}

// Byte-wise suffix test; an empty inEnd matches every text.
bool EndsWith(const std::string& inText, const QByteArray& inEnd)
{
    const size_t n = size_t(inEnd.size());
    return inText.size() >= n && std::memcmp(inText.data() + inText.size() - n, inEnd.data(), n) == 0;
}

// Turns a short or failed write into an exception that carries the writer's own error text.
void WriteOrFail(CSafeFileWriter& ioFile, const char* inData, size_t inLength)
{
    if (!ioFile.Write(inData, inLength))
        throw CStorageKOBFileException(ioFile.GetError());
}

} // namespace

CStorageKOBFile::CStorageKOBFile() = default;

CStorageKOBFile::CStorageKOBFile(const QString& inPath) : QFile(inPath)
{
}

// Closes the handle before QFile goes away, so a half-read archive is not left open.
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

// The length is capped at INT_MAX so that the count read, or -1 on error, fits in the int that is
// returned.
int CStorageKOBFile::ReadBlock(char* outBuffer, unsigned inLength)
{
    return int(read(outBuffer, std::min<qint64>(inLength, INT_MAX)));
}

int CStorageKOBFile::WriteBlock(const char* inData, unsigned inLength)
{
    return int(write(inData, std::min<qint64>(inLength, INT_MAX)));
}

// Writes no more than the string holds, even when inLength is larger.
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

// Opens read-only on demand, which also reopens the archive after Rewrite has closed it; an
// archive already open but not readable, such as one opened write-only, throws.
void CStorageKOBFile::RequireReadable()
{
    if (!isOpen() && !open(QIODevice::ReadOnly))
        Fail();
    if (!isReadable())
        Fail();
}

// Gives every member, folders included, in archive order; any walk error ends the call with an
// exception instead of a partial list.
void CStorageKOBFile::WalkAll(std::vector<CKOBArchiveWalk::stMember>& outMembers)
{
    RequireReadable();
    CKOBArchiveWalk walk(*this);
    // A damaged or cut archive is reported, never read around.
    if (!walk.All(outMembers))
        throw CStorageKOBFileException(walk.Why());
}

// Leaves the file positioned at the member's data so the caller can read it next; it returns true
// or throws, never false.
bool CStorageKOBFile::StandAtData(const CKOBArchiveWalk::stMember& inMember, unsigned long* outSize)
{
    if (!seek(inMember.DataAt()))
        Fail();
    if (outSize)
        *outSize = inMember.mSize;
    return true;
}

// Takes the path of the first member only; an archive whose first step is not a member, such as an
// empty one, throws.
QString CStorageKOBFile::RootPath()
{
    RequireReadable();
    CKOBArchiveWalk walk(*this);
    CKOBArchiveWalk::stMember member;
    if (walk.Next(member) != CKOBArchiveWalk::kStep_Member)
        Fail();
    return QString::fromLatin1(member.mPath.data(), qsizetype(member.mPath.size()));
}

// Returns the first member, in archive order, that has data and whose path ends with the name; the
// test is a plain byte suffix, so "a.txt" matches both "x/a.txt" and "x/ba.txt".
bool CStorageKOBFile::FindFile(const QString& inName, unsigned long* outSize)
{
    const QByteArray name = inName.toLatin1();
    std::vector<CKOBArchiveWalk::stMember> members;
    WalkAll(members);
    for (const auto& member : members) {
        // A zero size skips folders and empty files.
        if (member.mSize != 0 && EndsWith(member.mPath, name))
            return StandAtData(member, outSize);
    }
    return false;
}

// Unlike FindFile, the whole path must match and a folder never does.
bool CStorageKOBFile::FindExactly(const QString& inPath, unsigned long* outSize)
{
    const std::string wanted = inPath.toLatin1().toStdString();
    std::vector<CKOBArchiveWalk::stMember> members;
    WalkAll(members);
    // The last of that path is the one an extraction leaves.
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (!member->mFolder && member->mPath == wanted)
            return StandAtData(*member, outSize);
    }
    return false;
}

QString CStorageKOBFile::ProjectFolder()
{
    std::vector<CKOBArchiveWalk::stMember> members;
    WalkAll(members);
    stKOBProjectPath project;
    std::string why;
    // The project as a restore takes it: a memo anywhere else would not be
    // the project's.
    if (!CKOBArchiveWalk::ProjectOf(members, project, why))
        throw CStorageKOBFileException(why);
    const std::string folder = project.Folder();
    return QString::fromLatin1(folder.data(), qsizetype(folder.size()));
}

// Any other exception passes up as Rewrite threw it.
void CStorageKOBFile::WriteFile(const QString& inMemberPath, const QString& inText)
{
    try {
        Rewrite(inMemberPath, inText);
    } catch (const std::bad_alloc&) {
        // The copy beside the archive is gone with its writer.
        throw CStorageKOBFileException("out of memory");
    }
}

// Replaces the member at inMemberPath with inText, or removes it when inText is empty, and leaves
// the archive closed. The new member is always put last, after the kept members.
void CStorageKOBFile::Rewrite(const QString& inMemberPath, const QString& inText)
{
    const std::string memberPath = inMemberPath.toLatin1().toStdString();
    // Checked before anything is written: no header could hold it.
    CKOBHeader header;
    // The header built here is reused below for the new member, so its path is already in place.
    if (memberPath.empty() || !header.WriteSplitFilePath(memberPath))
        throw CStorageKOBFileException("the path is too long for a header: " + memberPath);
    std::vector<CKOBArchiveWalk::stMember> members;
    // Read fully before the copy is opened, so a damaged archive throws before anything is
    // written.
    WalkAll(members);

    // Written beside the archive and moved over it on commit; discarded
    // unless committed.
    CSafeFileWriter copy(QFile::encodeName(fileName()).toStdString());
    if (!copy.Open())
        throw CStorageKOBFileException(copy.GetError());

    // Records whether any other member survives; it decides whether a folder entry is needed after
    // a deletion.
    bool anyKept = false;
    std::vector<char> buffer(kCopyBuffer);
    for (const auto& member : members) {
        // Every member with this path is dropped, duplicates included; the new text, if any, is
        // appended once at the end.
        if (member.mPath == memberPath)
            continue;
        // A member inside a file could not be extracted.
        if (!member.mFolder && memberPath.compare(0, member.mPath.size() + 1, member.mPath + "/") == 0)
            Fail();
        // Copied as it stands, extended records and all, in pieces whatever
        // its size; whatever follows the end stays behind.
        if (!seek(member.mStart))
            Fail();
        // Worked case: a member spanning 200 KB is copied as three 64 KB pieces and one of 8 KB; a
        // short read throws rather than copying a truncated member.
        for (qint64 left = member.End() - member.mStart; left > 0;) {
            const qint64 piece = std::min<qint64>(left, qint64(buffer.size()));
            if (read(buffer.data(), piece) != piece)
                Fail();
            WriteOrFail(copy, buffer.data(), size_t(piece));
            left -= piece;
        }
        anyKept = true;
    }

    // One timestamp serves both the new file header and a folder header.
    const long now = long(QDateTime::currentSecsSinceEpoch());
    if (!inText.isEmpty()) {
        const QByteArray data = inText.toLatin1();
        // The header is completed in this order because the checksum covers the fields written
        // before it.
        header.WriteFileSize(unsigned(data.size()));
        header.WriteAttribute(0xA4);
        header.WriteMTime(now);
        header.WriteCheckSum();
        WriteOrFail(copy, header.GetRawData(), kBlock);
        WriteOrFail(copy, data.constData(), size_t(data.size()));
        // Pads the data with zeros out to the DataBlocks whole blocks its header announces, so the
        // next header starts on a block boundary.
        const size_t fill =
            size_t(CKOBHeader::DataBlocks(static_cast<unsigned long>(data.size()))) * kBlock - size_t(data.size());
        if (!copy.WriteZeros(fill))
            throw CStorageKOBFileException(copy.GetError());
    } else if (!anyKept && memberPath.find('/') != std::string::npos) {
        // The member was all the archive held: its folder stays, so that the
        // archive still names its project.
        CKOBHeader folder;
        // For "proj/memo.txt" the folder path written is "proj/", with the trailing slash kept.
        folder.WriteSplitFilePath(memberPath.substr(0, memberPath.rfind('/') + 1));
        folder.WriteFileSize(0);
        folder.WriteAttribute(kFolderAttribute);
        folder.WriteMTime(now);
        folder.WriteTypeFlag('5');
        folder.WriteCheckSum();
        WriteOrFail(copy, folder.GetRawData(), kBlock);
    }

    // Two zero blocks end the archive; the walk treats them as its end.
    if (!copy.WriteZeros(2 * kBlock))
        throw CStorageKOBFileException(copy.GetError());

    // The archive's own handle is closed before the copy is moved over its file.
    close();
    if (!copy.Commit())
        throw CStorageKOBFileException(copy.GetError());
}
