#pragma once

// For the test programs that link the application (CKOBHeader): header only.

#include "GnuTar.h"
#include "KOBHeader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace NKDATest {

// A member whose data is mHead, then zeros, then mTail: mSize bytes in all,
// the zeros a hole in the file, so that a member of hundreds of megabytes
// takes neither disk nor time to make. The head and tail show where a copy
// put the data.
struct stHoleMember {
    // A folder's with its trailing "/".
    std::string mPath;
    uint64_t mSize = 0;
    QByteArray mHead;
    QByteArray mTail;

    bool IsFolder() const { return !mPath.empty() && mPath.back() == '/'; }
};

// A member of 256 MiB: far more than a few blocks of memory.
constexpr uint64_t kHugeMemberSize = uint64_t(256) << 20;

// A project in inFolder ("<console>/<bank>/<project>/") with its memo and a
// take of kHugeMemberSize, and a file after it: a copy that puts data at the
// wrong place shows there.
inline std::vector<stHoleMember> HugeProject(const std::string& inFolder, const QByteArray& inMemo)
{
    return {
        {inFolder, 0, {}, {}},
        {inFolder + "memo.txt", uint64_t(inMemo.size()), inMemo, {}},
        {inFolder + "Audio/Take 1.wav", kHugeMemberSize, "RIFF-head", "-the-tail"},
        {inFolder + "Song.prj", 700, "project", "end of project"},
    };
}

// Every entry of the folder, hidden ones too, by name.
inline QStringList FolderEntries(const QString& inFolder)
{
    return QDir(inFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes the member's data from the file's position on, and goes to the end
// of its last block; the zeros are left to the next write or to a resize.
inline bool WriteHoleData(QFile& ioFile, const stHoleMember& inMember, uint64_t inEnd)
{
    const qint64 start = ioFile.pos();
    if (ioFile.write(inMember.mHead) != inMember.mHead.size())
        return false;
    if (!inMember.mTail.isEmpty() && (!ioFile.seek(start + qint64(inMember.mSize) - inMember.mTail.size()) ||
                                      ioFile.write(inMember.mTail) != inMember.mTail.size()))
        return false;
    return ioFile.seek(start + qint64(inEnd));
}

// The members as "tar -tv" lists them, sorted by path.
inline std::vector<CGnuTar::stListed> SortedByPath(std::vector<CGnuTar::stListed> inListed)
{
    std::sort(inListed.begin(), inListed.end(),
              [](const CGnuTar::stListed& inA, const CGnuTar::stListed& inB) { return inA.mPath < inB.mPath; });
    return inListed;
}

inline std::vector<CGnuTar::stListed> ListedAs(const std::vector<stHoleMember>& inMembers)
{
    std::vector<CGnuTar::stListed> listed;
    for (const stHoleMember& member : inMembers)
        listed.push_back({member.IsFolder() ? 'd' : '-', member.mSize, QString::fromStdString(member.mPath)});
    return SortedByPath(listed);
}

// Whether the file (a member as extracted) holds the member's data; false
// with where it differs. Read a piece at a time: it may be huge.
inline bool HoldsHoleData(const QString& inPath, const stHoleMember& inMember, std::string& outWhy)
{
    QFile file(inPath);
    if (!file.open(QIODevice::ReadOnly)) {
        outWhy = "not there";
        return false;
    }
    if (uint64_t(file.size()) != inMember.mSize) {
        outWhy = "size " + std::to_string(file.size());
        return false;
    }
    const uint64_t tailAt = inMember.mSize - uint64_t(inMember.mTail.size());
    const qint64 pieceSize = 1 << 20;
    QByteArray piece(pieceSize, '\0');
    const QByteArray zeros(pieceSize, '\0');
    QByteArray expected;
    for (uint64_t at = 0; at < inMember.mSize;) {
        const qint64 got = file.read(piece.data(), pieceSize);
        if (got <= 0) {
            outWhy = "a read failed at byte " + std::to_string(at);
            return false;
        }
        // The zeros, with what of the head and the tail falls in this piece.
        expected = zeros.left(got);
        const uint64_t end = at + uint64_t(got);
        for (uint64_t i = at; i < end && i < uint64_t(inMember.mHead.size()); ++i)
            expected[qsizetype(i - at)] = inMember.mHead.at(qsizetype(i));
        for (uint64_t i = std::max(at, tailAt); i < end; ++i)
            expected[qsizetype(i - at)] = inMember.mTail.at(qsizetype(i - tailAt));
        if (std::memcmp(piece.constData(), expected.constData(), size_t(got)) != 0) {
            for (qint64 i = 0; i < got; ++i) {
                if (piece.at(i) != expected.at(i)) {
                    outWhy = "differs at byte " + std::to_string(at + uint64_t(i));
                    break;
                }
            }
            return false;
        }
        at = end;
    }
    return true;
}

// Whether tar extracts from inArchive every file of inMembers with its data;
// false with what differs. Extracted into inScratch, a folder made and
// removed here: the members may be huge.
inline bool TarExtracts(const QString& inScratch, const QString& inArchive, const std::vector<stHoleMember>& inMembers,
                        std::string& outWhy)
{
    QDir out(inScratch);
    if (!out.mkpath(QStringLiteral("."))) {
        outWhy = "no scratch folder";
        return false;
    }
    QByteArray errors;
    bool same = CGnuTar::Run(inScratch, {QStringLiteral("-xf"), inArchive}, nullptr, &errors);
    if (!same)
        outWhy = "tar -x: " + errors.toStdString();
    for (auto member = inMembers.begin(); same && member != inMembers.end(); ++member) {
        if (!member->IsFolder() &&
            !HoldsHoleData(out.filePath(QString::fromStdString(member->mPath)), *member, outWhy)) {
            outWhy = member->mPath + ": " + outWhy;
            same = false;
        }
    }
    out.removeRecursively();
    return same;
}

// An archive of these members in the console's form: headers written by
// CKOBHeader, data padded to whole blocks, two zero blocks at the end.
inline bool WriteHoleArchive(const QString& inPath, const std::vector<stHoleMember>& inMembers)
{
    QFile file(inPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    for (const stHoleMember& member : inMembers) {
        CKOBHeader written;
        written.WriteFilePath(member.mPath);
        written.WriteFileSize(unsigned(member.mSize));
        written.WriteAttribute(0xA4);
        written.WriteMTime(1234567);
        written.WriteTypeFlag(member.IsFolder() ? '5' : '0');
        // Sizes of 4 GiB and more in all eleven digits, as tar writes them.
        QByteArray block(written.GetRawData(), CKOBHeader::kBlockSize);
        if (member.mSize > 0xFFFFFFFFu)
            block.replace(CKOBHeader::kSizeOffset, 12,
                          QByteArray::number(qulonglong(member.mSize), 8).rightJustified(11, '0') + '\0');
        CKOBHeader header(reinterpret_cast<const unsigned char*>(block.constData()));
        header.WriteCheckSum();
        if (file.write(header.GetRawData(), CKOBHeader::kBlockSize) != CKOBHeader::kBlockSize ||
            !WriteHoleData(file, member, CKOBHeader::DataBlocks(member.mSize) * CKOBHeader::kBlockSize))
            return false;
    }
    const QByteArray end(2 * CKOBHeader::kBlockSize, '\0');
    return file.write(end) == end.size();
}

} // namespace NKDATest
