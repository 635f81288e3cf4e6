// The archive walk against GNU tar and Python's tarfile: archives made by both
// tools, and a few hundred deterministic mutants of them aimed at the places
// where tar readers part ways. Whatever the walk accepts must list exactly as
// both tools list it (paths, kinds, sizes, link targets; tar exits 0); a
// mutant the walk refuses is not compared. Two forms the walk reads on purpose
// are compared otherwise, and nothing else:
// - a folder written as a file header (type '0', its path ending in '/', no
//   data), as the console writes them: GNU tar lists a folder, tarfile an
//   empty file of that very path, '/' and all. Only for such a member is that
//   file taken from tarfile in place of the folder.
// - a zero block the walk passed over after a member whose data fill their
//   last block (SpareZeroBlocks()): GNU tar ends the archive there, saying "A
//   lone zero block" on stderr, and tarfile ends it silently. Once its bytes
//   show that each block passed over is one zero block after such a member,
//   such an archive is listed with `tar --ignore-zeros`, which reads on past
//   every zero block to the end of the file and says nothing, and with
//   tarfile's ignore_zeros, which passes over zero blocks (and damaged
//   headers) likewise; both must list it whole, and tar must print nothing
//   on stderr.
#include "GnuTar.h"
#include "KOBArchiveWalk.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// tar's unit: each header and each record is one block, and data are padded to a whole number of
// blocks.
constexpr int kBlock = 512;
// The same time is passed to tar's --mtime and set by tarfile's filter, so the tools' archives and
// the headers built here agree on it.
constexpr unsigned long long kMTime = 1600000000;
// Every member lives under this folder; mutations find members by the ending of their path, not by
// this prefix.
const std::string kProject = "KORVID_KX-1600/bank001/Song/";
// Over 100 bytes, so each writer needs its long-name form; every part is
// short enough for the ustar prefix split.
const std::string kDeepFolder = kProject + "Takes_recorded_in_session_one/Takes_recorded_in_session_two/"
                                           "Takes_recorded_in_session_three/";

// Where the header fields begin.
constexpr int kName = 0, kMode = 100, kUid = 108, kGid = 116, kSize = 124, kMTimeAt = 136, kSum = 148;
// The prefix field runs 155 bytes, from 345 to 500, so bytes 500 to 511 are padding that no field
// covers; the mutants write at 400 and at 505 to hit one of each.
constexpr int kType = 156, kLink = 157, kMagic = 257, kDevMajor = 329, kDevMinor = 337, kPrefix = 345;
// Magic and version: "ustar" NUL "00", and GNU's.
const QByteArray kUstarMagic = QByteArray("ustar") + '\0' + "00";
// The length is given explicitly, so the trailing NUL is part of the eight bytes; the ustar form
// is concatenated for the same reason.
const QByteArray kGnuMagic("ustar  \0", 8);

// ---- running the tools ----------------------------------------------------

struct stRun {
    // Stays false when the program could not be started; mExit then keeps -1.
    bool mStarted = false;
    int mExit = -1;
    QByteArray mOut;
    QByteArray mErr;
};

// Only starts the process, and FinishTool waits for it; keeping the two apart lets TarListings
// start several tar processes before waiting on any.
void StartTool(QProcess& ioProcess, const QString& inProgram, const QStringList& inArguments, const QString& inFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // tar's listing: C-locale quoting, dates in UTC.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    ioProcess.setProcessEnvironment(environment);
    // Relative archive paths and member paths resolve against this folder.
    ioProcess.setWorkingDirectory(inFolder);
    ioProcess.start(inProgram, inArguments);
}

stRun FinishTool(QProcess& ioProcess, const QByteArray& inInput = QByteArray())
{
    stRun run;
    // No time limit on starting; a failed start returns with mStarted false and mExit -1.
    if (!ioProcess.waitForStarted(-1))
        return run;
    run.mStarted = true;
    // All input is written and the channel closed before waiting, so a tool that reads stdin to
    // its end, like the tarfile lister, sees that end and can finish.
    ioProcess.write(inInput);
    ioProcess.closeWriteChannel();
    // Waits for the tool's own end: it has no deadline to race.
    ioProcess.waitForFinished(-1);
    // Both streams are read only after the tool has ended and are kept apart, so stderr can be
    // checked on its own.
    run.mOut = ioProcess.readAllStandardOutput();
    run.mErr = ioProcess.readAllStandardError();
    // A crash counts as exit -1, which no caller treats as success.
    run.mExit = ioProcess.exitStatus() == QProcess::NormalExit ? ioProcess.exitCode() : -1;
    return run;
}

stRun RunTool(const QString& inProgram, const QStringList& inArguments, const QString& inFolder,
              const QByteArray& inInput = QByteArray())
{
    QProcess process;
    StartTool(process, inProgram, inArguments, inFolder);
    return FinishTool(process, inInput);
}

QString Python()
{
    // An empty string when no python3 is on the search path; the fixture and SetUp check for that
    // in order to skip.
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// ---- header bytes ---------------------------------------------------------

QByteArray Octal(unsigned long long inValue, int inWidth)
{
    // width - 1 octal digits, zero-filled from the left, then a NUL: Octal(0644, 8) is "0000644"
    // and a NUL, and Octal(333, 12) is "00000000515" and a NUL.
    std::string digits(size_t(inWidth - 1), '0');
    for (int i = inWidth - 2; i >= 0 && inValue != 0; --i, inValue >>= 3)
        digits[size_t(i)] = char('0' + (inValue & 7));
    return QByteArray(digits.data(), int(digits.size())) + '\0';
}

unsigned long long ReadOctal(const QByteArray& inBytes, qint64 inAt, int inWidth)
{
    // Blanks are passed over wherever they stand, and the first other non-octal byte ends the
    // value, so "   515" followed by a NUL reads as 333 and an all-NUL field as 0.
    unsigned long long value = 0;
    for (int i = 0; i < inWidth; ++i) {
        const char c = inBytes[inAt + i];
        if (c >= '0' && c <= '7')
            value = value * 8 + unsigned(c - '0');
        else if (c != ' ')
            break;
    }
    return value;
}

// The field's bytes up to its first NUL.
std::string Text(const QByteArray& inBytes, qint64 inAt, int inWidth)
{
    // mid stops at the array's end, so a field running past it yields only the bytes that are
    // there.
    const QByteArray field = inBytes.mid(inAt, inWidth);
    const int nul = field.indexOf('\0');
    return (nul < 0 ? field : field.left(nul)).toStdString();
}

void Put(QByteArray& ioBytes, qint64 inAt, const QByteArray& inValue)
{
    // Overwrites in place, byte by byte; the array must already reach inAt + inValue.size().
    for (int i = 0; i < inValue.size(); ++i)
        ioBytes[inAt + i] = inValue[i];
}

// The value, then NULs to the field's end.
void PutField(QByteArray& ioBytes, qint64 inAt, int inWidth, const QByteArray& inValue)
{
    // A value longer than the field is cut to its width and a shorter one is followed by NULs, so
    // no byte of the old field survives.
    Put(ioBytes, inAt, inValue.left(inWidth) + QByteArray(std::max(0, inWidth - int(inValue.size())), '\0'));
}

// tar's checksum form (six digits, NUL, blank) of the console's sum: bytes as
// signed 8-bit values.
void FixSum(QByteArray& ioBytes, qint64 inHeader)
{
    // The sum is taken with its own field read as eight blanks, as tar requires, then written as
    // six digits, a NUL and a blank.
    Put(ioBytes, inHeader + kSum, QByteArray(8, ' '));
    long sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += static_cast<signed char>(ioBytes[inHeader + i]);
    Put(ioBytes, inHeader + kSum, Octal((unsigned long long)sum, 7) + ' ');
}

QByteArray Padded(const QByteArray& inData)
{
    // Zero bytes up to the next block boundary: 333 bytes get 179, while 512 bytes and 0 bytes get
    // none.
    return inData + QByteArray((kBlock - inData.size() % kBlock) % kBlock, '\0');
}

QByteArray Header(const std::string& inName, char inType, unsigned long long inSize, bool inGnuMagic)
{
    // Starts as a zero block, so every field not set below (owner names, device numbers, prefix)
    // is empty.
    QByteArray header(kBlock, '\0');
    PutField(header, kName, 100, QByteArray::fromStdString(inName));
    Put(header, kMode, Octal(0644, 8));
    Put(header, kUid, Octal(0, 8));
    Put(header, kGid, Octal(0, 8));
    Put(header, kSize, Octal(inSize, 12));
    Put(header, kMTimeAt, Octal(kMTime, 12));
    header[kType] = inType;
    Put(header, kMagic, inGnuMagic ? kGnuMagic : kUstarMagic);
    // Done last, because the checksum covers every other byte; any later change needs FixSum
    // again.
    FixSum(header, 0);
    return header;
}

// An extended record ('L', 'K', 'x', 'g', ...) with its data.
QByteArray Record(char inType, const QByteArray& inData)
{
    // GNU records ('L', 'K') get GNU's fixed name and magic; any other type gets a pax-style name
    // and the ustar magic.
    const bool gnu = inType == 'L' || inType == 'K';
    return Header(gnu ? "././@LongLink" : "PaxHeaders/record", inType, (unsigned long long)inData.size(), gnu) +
           Padded(inData);
}

QByteArray LongName(const std::string& inPath)
{
    // The path's NUL lies inside the record's size; mutants build the form without it by calling
    // Record directly.
    return Record('L', QByteArray::fromStdString(inPath) + '\0');
}

// "<length> <key>=<value>\n", the length counting itself.
QByteArray PaxLine(const std::string& inKey, const std::string& inValue)
{
    // body counts the key, the value, the blank, '=' and the newline, and the loop settles the
    // digits of the length itself: key "path" and value "ab" give body 9 and a first guess of 10,
    // which has 2 digits, so 11; 11 also has 2 digits, giving the 11-byte line "11 path=ab" and
    // its newline.
    const size_t body = inKey.size() + inValue.size() + 3;
    size_t length = body + 1;
    while (std::to_string(length).size() + body != length)
        length = std::to_string(length).size() + body;
    return QByteArray::fromStdString(std::to_string(length) + " " + inKey + "=" + inValue + "\n");
}

QByteArray Pax(const std::vector<std::pair<std::string, std::string>>& inRecords, char inType = 'x')
{
    QByteArray data;
    for (const auto& record : inRecords)
        data += PaxLine(record.first, record.second);
    // All lines go into one record of the given type: 'x' by default, 'g' or any other letter when
    // a mutant asks for it.
    return Record(inType, data);
}

QByteArray Splice(const QByteArray& inBytes, qint64 inFrom, qint64 inTo, const QByteArray& inInsert)
{
    // The bytes from inFrom up to inTo are replaced by inInsert; when inFrom equals inTo, it is a
    // plain insertion.
    return inBytes.left(int(inFrom)) + inInsert + inBytes.mid(int(inTo));
}

// ---- the base archives ----------------------------------------------------

// One member of a well-formed archive: its records and its header.
struct stSlot {
    // The path as Lay resolved it: a record's path if one gave it, else prefix and name.
    std::string mPath;
    qint64 mStart = 0; // its first record, or its header
    qint64 mHeaderAt = 0;
    // Offsets of this member's record headers, in file order; when it is empty, mStart equals
    // mHeaderAt.
    std::vector<qint64> mRecords;
    unsigned long long mSize = 0;

    // Looks only at each record header's type byte, which tells a GNU 'L' from a pax 'x' on each
    // base.
    bool HasRecord(char inType, const QByteArray& inBytes) const
    {
        for (const qint64 at : mRecords) {
            if (inBytes[at + kType] == inType)
                return true;
        }
        return false;
    }
    // Just past the member's padded data: Song.prj's 333 bytes end at its header plus 1024, and an
    // empty member at its header plus 512.
    qint64 End() const { return mHeaderAt + kBlock + qint64((mSize + kBlock - 1) / kBlock) * kBlock; }
};

struct stBase {
    std::string mName;
    // The archive exactly as read from disk; each mutant starts from a copy of it.
    QByteArray mBytes;
    std::vector<stSlot> mSlots;
    qint64 mEnd = 0; // where the end marker begins

    // The first member, in archive order, whose path ends with inEnding; null when there is none,
    // and each mutation then adds nothing. "/Audio/" matches only a path that ends with that
    // slash.
    const stSlot* Find(const std::string& inEnding) const
    {
        for (const auto& slot : mSlots) {
            if (slot.mPath.size() >= inEnding.size() &&
                slot.mPath.compare(slot.mPath.size() - inEnding.size(), inEnding.size(), inEnding) == 0)
                return &slot;
        }
        return nullptr;
    }
};

std::string PaxPath(const QByteArray& inData)
{
    // Searching with the leading blank keeps "linkpath=" from matching, since the byte before its
    // "path" is 'k'; only the first path line is used.
    const int at = inData.indexOf(" path=");
    if (at < 0)
        return std::string();
    const int end = inData.indexOf('\n', at);
    return inData.mid(at + 6, end - at - 6).toStdString();
}

// The members of an archive both tools wrote: no faults to expect.
bool Lay(stBase& ioBase)
{
    // Steps from header to header: extended records are collected into the pending slot, and an
    // ordinary header completes it. Each step moves on by a block plus the padded data, so the
    // offset only grows.
    const QByteArray& bytes = ioBase.mBytes;
    stSlot slot;
    std::string longPath;
    qint64 at = 0;
    while (at + kBlock <= bytes.size()) {
        // The first all-zero block is taken as the end marker; the tools' own archives have none
        // before it.
        if (bytes.mid(int(at), kBlock).count('\0') == kBlock) {
            ioBase.mEnd = at;
            return true;
        }
        const char type = bytes[at + kType];
        const unsigned long long size = ReadOctal(bytes, at + kSize, 12);
        // The next header: a size of 3000 spans 6 blocks, so it lies at at + 512 + 3072.
        const qint64 next = at + kBlock + qint64((size + kBlock - 1) / kBlock) * kBlock;
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            const QByteArray data = bytes.mid(int(at + kBlock), int(size));
            // An 'L' record's data hold the path up to its NUL; an 'x' replaces the pending path
            // only when it has a path line, and 'K' and 'g' records are only kept as records.
            if (type == 'L')
                longPath = Text(data, 0, data.size());
            else if (type == 'x' && !PaxPath(data).empty())
                longPath = PaxPath(data);
            slot.mRecords.push_back(at);
            at = next;
            continue;
        }
        slot.mHeaderAt = at;
        slot.mSize = size;
        const std::string prefix = Text(bytes, at + kPrefix, 155);
        const std::string name = Text(bytes, at + kName, 100);
        // A record's path wins; otherwise the prefix and the name are joined with '/', or the name
        // stands alone when the prefix is empty.
        slot.mPath = !longPath.empty() ? longPath : prefix.empty() ? name : prefix + "/" + name;
        ioBase.mSlots.push_back(slot);
        // The slot and the pending path are reset, and the next slot starts where this member's
        // data end, before any records of its own.
        slot = stSlot();
        longPath.clear();
        at = next;
        slot.mStart = at;
    }
    // Running out of whole blocks without meeting a zero block means there is no end marker, and
    // the fixture refuses such a base.
    return false;
}

bool WriteBytes(const QString& inPath, const QByteArray& inBytes)
{
    QFile file(inPath);
    // False when the file can not be opened or fewer bytes were written than given.
    return file.open(QIODevice::WriteOnly) && file.write(inBytes) == inBytes.size();
}

QByteArray Pattern(int inSize, char inSeed)
{
    QByteArray bytes(inSize, '\0');
    // Letters cycle with step 7 from the seed: seed 1 gives 'b', 'i', 'p' and so on, so the files
    // differ from each other.
    for (int i = 0; i < inSize; ++i)
        bytes[i] = char('a' + (i * 7 + inSeed) % 26);
    return bytes;
}

// The source tree: sizes on and off block boundaries, an empty file, a path
// over 100 bytes, a symbolic and a hard link.
bool MakeTree(const QString& inRoot, std::string& outWhy)
{
    const QString project = inRoot + "/" + QString::fromStdString(kProject);
    const QString deep = inRoot + "/" + QString::fromStdString(kDeepFolder);
    // mkpath makes every missing parent, so the deep folder brings its three Takes folders with
    // it.
    if (!QDir().mkpath(project + "Audio") || !QDir().mkpath(deep)) {
        outWhy = "can not make the source folders";
        return false;
    }
    // Sizes on both sides of the block: 333 and 700 leave padding, 512 fills exactly one block,
    // 3000 spans six, and empty.dat holds nothing.
    const std::vector<std::pair<QString, QByteArray>> files = {
        {project + "Song.prj", Pattern(333, 1)},        {project + "memo.txt", QByteArray("first memo\n")},
        {project + "empty.dat", QByteArray()},          {project + "Audio/take01.wav", Pattern(3000, 2)},
        {project + "Audio/block.bin", Pattern(512, 3)}, {deep + "final.wav", Pattern(700, 4)},
    };
    for (const auto& file : files) {
        // Mode 0644 is set explicitly, so the archives do not depend on the umask of the machine
        // running the test.
        if (!WriteBytes(file.first, file.second) ||
            !QFile::setPermissions(file.first,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
            outWhy = "can not write " + file.first.toStdString();
            return false;
        }
    }
    // The symbolic link's target is relative; the hard link makes take01.wav and take01_copy.wav
    // one file, so each writer stores whichever name it meets second as a hard link to the first.
    if (::symlink("Song.prj", QFile::encodeName(project + "Song.lnk").constData()) != 0 ||
        ::link(QFile::encodeName(project + "Audio/take01.wav").constData(),
               QFile::encodeName(project + "Audio/take01_copy.wav").constData()) != 0) {
        outWhy = "can not make the links";
        return false;
    }
    // Folder modes do not follow the umask into the archives.
    for (QString folder = deep; folder.size() > inRoot.size() + 1; folder = QFileInfo(folder).path()) {
        // QFileInfo::path drops the last part, so the loop climbs from the deep folder up to, but
        // not including, the root; a trailing '/' is chopped first so that path really goes up one
        // level.
        if (folder.endsWith('/'))
            folder.chop(1);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    // Audio is not on the deep folder's chain, so it gets the same mode separately.
    QFile::setPermissions(project + "Audio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}

// Run with the source tree as working folder and the output folder as its argument; the filter
// fixes owner and time as tar's options do, and the three formats give three more bases.
const char* const kPythonWriter = R"(
import sys, tarfile
def fixed(info):
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mtime = 1600000000
    return info
for name, form in (("ustar", tarfile.USTAR_FORMAT), ("gnu", tarfile.GNU_FORMAT), ("pax", tarfile.PAX_FORMAT)):
    with tarfile.open(sys.argv[1] + "/python-" + name + ".tar", "w", format=form) as archive:
        archive.add("KORVID_KX-1600", filter=fixed)
)";

// ---- listings -------------------------------------------------------------

// One member as a reader lists it.
struct stEntry {
    // How the walk or a tool lists a member; mKind is a phrase, and anything unexpected becomes a
    // phrase of its own, so it compares unequal.
    std::string mPath;
    std::string mKind;
    // False where tar shows device numbers in place of a size.
    bool mHasSize = true;
    long long mSize = 0;
    std::string mLink; // for links only

    bool operator==(const stEntry& inOther) const
    {
        // The sizes count only when both sides have one, and mHasSize itself must agree.
        return mPath == inOther.mPath && mKind == inOther.mKind && mHasSize == inOther.mHasSize &&
               (!mHasSize || mSize == inOther.mSize) && mLink == inOther.mLink;
    }
};

struct stListing {
    // True when tar ran and exited 0, or when tarfile read the archive without an exception.
    bool mOk = false;
    // What the tool said about the archive, added to a failure message.
    std::string mErrors;
    std::vector<stEntry> mEntries;
};

std::string Shown(const std::string& inText)
{
    std::string shown;
    for (const char c : inText) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Control bytes, bytes from 0x7F up and the backslash itself become a backslash, x and two
        // hex digits, so a newline shows as \x0A and no two different paths print alike.
        if (u < 0x20 || u >= 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Shown(const stEntry& inEntry)
{
    // Kind, size when there is one, and the quoted path, such as file 333 "…/Song.prj"; link kinds
    // always show their target, even an empty one.
    std::string shown = inEntry.mKind + (inEntry.mHasSize ? " " + std::to_string(inEntry.mSize) : "") + " \"" +
                        Shown(inEntry.mPath) + "\"";
    if (!inEntry.mLink.empty() || inEntry.mKind == "hard link" || inEntry.mKind == "symbolic link")
        shown += " -> \"" + Shown(inEntry.mLink) + "\"";
    return shown;
}

// The members only one side lists, in order (by their longest common run).
std::string Difference(const std::vector<stEntry>& inWalk, const std::vector<stEntry>& inTool,
                       const std::string& inToolOnly)
{
    // common[i][j] is the length of the longest common subsequence of inWalk from i and inTool
    // from j, filled from the ends; the walk below reports only entries outside such a
    // subsequence.
    const size_t n = inWalk.size();
    const size_t m = inTool.size();
    std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;)
            common[i][j] =
                inWalk[i] == inTool[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
    std::string shown;
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && inWalk[i] == inTool[j]) {
            ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            shown += "\n    walk only:    " + Shown(inWalk[i++]);
        } else {
            // inToolOnly is padded by the callers to the width of "walk only:    ", so the lines
            // line up.
            shown += "\n    " + inToolOnly + Shown(inTool[j++]);
        }
    }
    return shown;
}

bool IsLinkKind(const std::string& inKind)
{
    return inKind == "hard link" || inKind == "symbolic link";
}

std::string KindOfType(char inType)
{
    // Type letters as tar headers use them: '\0' and '7' are files like '0', and any other letter
    // is shown as its escaped byte, so it can not equal a known kind.
    switch (inType) {
    case '0':
    case '\0':
    case '7':
        return "file";
    case '5':
        return "folder";
    case '1':
        return "hard link";
    case '2':
        return "symbolic link";
    case '3':
        return "character device";
    case '4':
        return "block device";
    case '6':
        return "fifo";
    default:
        return "type '" + Shown(std::string(1, inType)) + "'";
    }
}

// What the walk tells the program: its kind (a device's by the type flag, as
// tar tells them apart) and its folder mark, which must agree.
stEntry WalkEntry(const CKOBArchiveWalk::stMember& inMember)
{
    stEntry entry;
    entry.mPath = inMember.mPath;
    // The walk's own kinds mapped to the phrases the tools' listings yield.
    switch (inMember.mKind) {
    case CKOBArchiveWalk::kKind_File:
        entry.mKind = "file";
        break;
    case CKOBArchiveWalk::kKind_Folder:
        entry.mKind = "folder";
        break;
    case CKOBArchiveWalk::kKind_HardLink:
        entry.mKind = "hard link";
        break;
    case CKOBArchiveWalk::kKind_SymLink:
        entry.mKind = "symbolic link";
        break;
    case CKOBArchiveWalk::kKind_Device:
        // Only '3' and '4' name a device kind tar knows; a device from any other type letter reads
        // "device of …" and matches neither tool.
        entry.mKind = inMember.mType == '3' || inMember.mType == '4' ? KindOfType(inMember.mType)
                                                                     : "device of " + KindOfType(inMember.mType);
        break;
    case CKOBArchiveWalk::kKind_Fifo:
        entry.mKind = "fifo";
        break;
    }
    // mFolder must agree with the folder kind; any disagreement is appended to the kind, so the
    // comparison fails and shows it.
    if (inMember.mFolder != (inMember.mKind == CKOBArchiveWalk::kKind_Folder))
        entry.mKind += inMember.mFolder ? " marked as a folder" : " not marked as a folder";
    entry.mSize = (long long)inMember.mSize;
    // Link targets are kept only for link kinds, as the tarfile listing does.
    if (IsLinkKind(entry.mKind))
        entry.mLink = inMember.mLinkPath;
    return entry;
}

// tar prints a device's numbers where the size would stand.
std::vector<stEntry> ForTar(std::vector<stEntry> inEntries)
{
    // Devices compare without a size, matching TarEntry, which drops the size when it holds a
    // comma.
    for (auto& entry : inEntries) {
        if (entry.mKind == "character device" || entry.mKind == "block device")
            entry.mHasSize = false;
    }
    return inEntries;
}

// tarfile drops the trailing '/' of a folder's name.
std::vector<stEntry> ForTarfile(std::vector<stEntry> inEntries)
{
    for (auto& entry : inEntries) {
        if (entry.mKind == "folder") {
            // Every trailing '/' goes, so "Audio//" compares as "Audio".
            while (!entry.mPath.empty() && entry.mPath.back() == '/')
                entry.mPath.pop_back();
        }
    }
    return inEntries;
}

// What tarfile should list of the walk's members. A folder written as a file
// header (type '0', its path ending in '/') is an empty file of that path to
// tarfile: where tarfile lists just that, it stands for the folder.
std::vector<stEntry> ForTarfile(const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                                const std::vector<stEntry>& inTheirs)
{
    // Builds the walk's entries one by one; a folder whose header has type '0' and whose path ends
    // in '/' is checked against tarfile's entry at the same index.
    std::vector<stEntry> entries;
    for (size_t i = 0; i < inMembers.size(); ++i) {
        const CKOBArchiveWalk::stMember& member = inMembers[i];
        entries.push_back(WalkEntry(member));
        if (entries.back().mKind != "folder" || member.mType != '0' || member.mPath.empty() ||
            member.mPath.back() != '/')
            continue;
        stEntry file = entries.back();
        file.mKind = "file";
        // Only a matching tarfile entry turns the folder into that file; otherwise the folder
        // stays and the comparison shows the difference. The index lines up only while both lists
        // agree up to this member.
        if (i < inTheirs.size() && inTheirs[i] == file)
            entries.back() = file;
    }
    // The trailing '/' is then dropped from folders only, so a substituted file keeps its '/' as
    // tarfile lists it.
    return ForTarfile(entries);
}

// What the walk passed over between its members must be what it may pass
// over: one zero block right after a member whose data fill their last
// block, as many as it counts. Only then is the archive read past zero
// blocks.
std::string SpareBlocksFault(const QByteArray& inBytes, const std::vector<CKOBArchiveWalk::stMember>& inMembers,
                             int inSpare)
{
    // seen counts the zero blocks passed over; end is where the previous member's padded data
    // stop, 0 before the first member.
    int seen = 0;
    qint64 end = 0;
    for (size_t i = 0; i < inMembers.size(); ++i) {
        const CKOBArchiveWalk::stMember& member = inMembers[i];
        // The first member must start at 0. A later one may start one block late only after a
        // member whose size is a multiple of 512 (0 included), and only when that block is all
        // zeros; any other gap is reported with its offsets.
        if (member.mStart != end) {
            if (i == 0 || member.mStart != end + kBlock || inMembers[i - 1].mSize % kBlock != 0 ||
                inBytes.mid(int(end), kBlock).count('\0') != kBlock)
                return "the walk passed over bytes " + std::to_string(end) + " to " + std::to_string(member.mStart) +
                       " before " + Shown(member.mPath);
            ++seen;
        }
        // The member's data start plus its data rounded up to whole blocks: where the next member
        // should begin.
        end = member.DataAt() + qint64((member.mSize + kBlock - 1) / kBlock) * kBlock;
    }
    // The walk's own count must equal the gaps found, so it can report neither more nor fewer
    // spare blocks than it passed over.
    return seen == inSpare
               ? std::string()
               : "the walk counts " + std::to_string(inSpare) + " spare zero blocks, not " + std::to_string(seen);
}

// GNU tar's "escape" quoting: C escapes and three-digit octal ones.
std::string Unescaped(const std::string& inText)
{
    std::string text;
    for (size_t i = 0; i < inText.size(); ++i) {
        // A backslash as the last byte is kept as it is.
        if (inText[i] != '\\' || i + 1 == inText.size()) {
            text += inText[i];
            continue;
        }
        const char c = inText[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            // Up to three octal digits, so "\040" gives a blank; the loop leaves i one past the
            // last digit, hence the step back before the outer loop's increment.
            for (int n = 0; n < 3 && i < inText.size() && inText[i] >= '0' && inText[i] <= '7'; ++n, ++i)
                value = value * 8 + (inText[i] - '0');
            --i;
            text += char(value);
            continue;
        }
        static const std::map<char, char> kEscapes = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};
        const auto found = kEscapes.find(c);
        // Any other escaped byte stands for itself, so two backslashes give one.
        text += found != kEscapes.end() ? found->second : c;
    }
    return text;
}

std::string TarKind(char inLetter)
{
    // The first letter of tar's mode column; an unknown letter is kept in the phrase, so it
    // matches nothing.
    switch (inLetter) {
    case '-':
    case 'C': // contiguous, '7'
        return "file";
    case 'd':
        return "folder";
    case 'h':
        return "hard link";
    case 'l':
        return "symbolic link";
    case 'c':
        return "character device";
    case 'b':
        return "block device";
    case 'p':
        return "fifo";
    default:
        return "tar's '" + std::string(1, inLetter) + "'";
    }
}

bool IsDigits(const std::string& inText, size_t inFrom, size_t inCount)
{
    // False for an empty run or one reaching past the text, so callers need no bounds check of
    // their own.
    if (inCount == 0 || inText.size() < inFrom + inCount)
        return false;
    for (size_t i = inFrom; i < inFrom + inCount; ++i) {
        if (inText[i] < '0' || inText[i] > '9')
            return false;
    }
    return true;
}

// One line of `tar -tv`: "<mode> <uid>/<gid> <size> <date> <time> <name>",
// then " -> <target>" or " link to <target>". A time tar can not show as a
// date is one number.
stEntry TarEntry(const std::string& inLine)
{
    size_t at = 0;
    // Skips blanks, then returns the run up to the next blank; at is left on that blank or at the
    // end of the line.
    auto token = [&]() {
        while (at < inLine.size() && inLine[at] == ' ')
            ++at;
        const size_t start = at;
        while (at < inLine.size() && inLine[at] != ' ')
            ++at;
        return inLine.substr(start, at - start);
    };
    stEntry entry;
    const std::string mode = token();
    token(); // owner
    // For a device this token is "major,minor".
    const std::string size = token();
    const std::string date = token();
    // A date token ends in two digits, a dash, two digits, a dash; otherwise the token is a bare
    // number and no time token follows.
    const bool asDate = date.size() >= 10 && date[date.size() - 3] == '-' && date[date.size() - 6] == '-' &&
                        IsDigits(date, date.size() - 2, 2) && IsDigits(date, date.size() - 5, 2);
    if (asDate) {
        token(); // time
        // Exactly one separating blank is passed over, so a name that begins with blanks keeps
        // them.
        ++at;
    } else {
        while (at < inLine.size() && inLine[at] == ' ')
            ++at;
    }
    // at past the end means nothing followed the time; such a line, or one without a mode, gets a
    // kind that matches nothing.
    if (mode.empty() || at > inLine.size()) {
        entry.mKind = "a line tar's listing should not hold: " + inLine;
        return entry;
    }
    std::string name = inLine.substr(at);
    entry.mKind = TarKind(mode[0]);
    // tar writes " link to " after a hard link's name and " -> " after a symbolic link's; the
    // first occurrence splits the name from its target.
    const std::string arrow = entry.mKind == "hard link" ? " link to " : " -> ";
    if (IsLinkKind(entry.mKind)) {
        const size_t split = name.find(arrow);
        if (split != std::string::npos) {
            entry.mLink = Unescaped(name.substr(split + arrow.size()));
            name.erase(split);
        }
    }
    const std::string unknown = " unknown file type ";
    const size_t type = name.rfind(unknown);
    // A '?' mode with " unknown file type " names the type after that phrase; the kind takes it,
    // and the name loses it.
    if (mode[0] == '?' && type != std::string::npos) {
        entry.mKind = "unknown to tar (" + name.substr(type + unknown.size()) + ")";
        name.erase(type);
    }
    entry.mPath = Unescaped(name);
    // A comma marks device numbers, so there is no size; a size that is not all digits turns the
    // whole entry into a mismatch instead of a guess.
    entry.mHasSize = size.find(',') == std::string::npos;
    if (entry.mHasSize && !IsDigits(size, 0, size.size()))
        entry.mKind = "a line tar's listing should not hold: " + inLine;
    else if (entry.mHasSize)
        entry.mSize = std::stoll(size);
    return entry;
}

stListing TarListing(const stRun& inRun)
{
    stListing listing;
    // Good only when tar started and exited 0; its stderr is kept either way for the failure
    // message.
    listing.mOk = inRun.mStarted && inRun.mExit == 0;
    listing.mErrors = inRun.mStarted ? inRun.mErr.toStdString() : std::string("tar did not start");
    if (inRun.mStarted && inRun.mExit != 0)
        listing.mErrors += "(exit " + std::to_string(inRun.mExit) + ")";
    // One entry per non-empty line, since tar prints one line per member.
    for (const QByteArray& line : inRun.mOut.split('\n')) {
        if (!line.isEmpty())
            listing.mEntries.push_back(TarEntry(line.toStdString()));
    }
    return listing;
}

// `tar -tv` of each file, a few at a time: starting a process costs more
// than tar's work. Those marked are read past zero blocks.
std::vector<stListing> TarListings(const QString& inFolder, const QStringList& inFiles,
                                   const std::vector<bool>& inIgnoreZeros)
{
    // At most four tar processes run at once: each batch is started, then waited on in order.
    constexpr int kTogether = 4;
    std::vector<stListing> listings;
    for (int first = 0; first < inFiles.size(); first += kTogether) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = first; i < std::min(first + kTogether, int(inFiles.size())); ++i) {
            running.push_back(std::make_unique<QProcess>());
            // -P keeps a leading '/' in names, and --numeric-owner prints ids; the owner column is
            // skipped in any case.
            QStringList arguments = {QStringLiteral("-tvf"), inFiles[i], QStringLiteral("-P"),
                                     QStringLiteral("--numeric-owner")};
            // Given only where the walk passed over a spare zero block.
            if (inIgnoreZeros[size_t(i)])
                arguments << QStringLiteral("--ignore-zeros");
            StartTool(*running.back(), QString::fromLatin1(NKDATest::CGnuTar::kPath), arguments, inFolder);
        }
        // Listings are collected in the files' order, so listing i belongs to file i.
        for (const auto& process : running)
            listings.push_back(TarListing(FinishTool(*process)));
    }
    return listings;
}

// Lists every archive named on its input ("<0 or 1> <path>", 1 to read past
// zero blocks) in one run: "F <n>" opens the n-th archive, "M <name> <type>
// <size> <link name>" a member (bytes as hex, "-" for none), "E <text>"
// tarfile's error.
const char* const kPythonLister = R"(
import sys, tarfile
def hexed(text):
    return (text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text).hex() or "-"
out = []
for n, line in enumerate(sys.stdin.read().split("\n")[:-1]):
    zeros, path = line.split(" ", 1)
    out.append("F %d" % n)
    try:
        with tarfile.open(path, "r:", encoding="utf-8", errors="surrogateescape",
                          ignore_zeros=zeros == "1") as archive:
            for member in archive:
                out.append("M %s %s %d %s" % (hexed(member.name), hexed(member.type), member.size,
                                              hexed(member.linkname)))
    except Exception as error:
        out.append("E " + hexed(repr(error)))
sys.stdout.write("\n".join(out) + "\n")
)";

std::string FromHex(const QByteArray& inHex)
{
    // "-" is the lister's mark for empty text.
    return inHex == "-" ? std::string() : QByteArray::fromHex(inHex).toStdString();
}

std::vector<stListing> TarfileListings(const QString& inFolder, const QStringList& inFiles,
                                       const std::vector<bool>& inIgnoreZeros, std::string& outWhy)
{
    std::vector<stListing> listings;
    QByteArray input;
    // One line per archive, "0 " or "1 " before its path; the paths are relative to inFolder, the
    // lister's working folder.
    for (int i = 0; i < inFiles.size(); ++i)
        input += (inIgnoreZeros[size_t(i)] ? "1 " : "0 ") + inFiles[i].toUtf8() + '\n';
    // A single python3 run lists every archive, so the interpreter starts only once.
    const stRun run = RunTool(Python(), {QStringLiteral("-c"), QString::fromLatin1(kPythonLister)}, inFolder, input);
    // A failure of the lister is reported through outWhy, with an empty result.
    if (!run.mStarted || run.mExit != 0) {
        outWhy = "the tarfile lister failed: " + run.mErr.toStdString();
        return listings;
    }
    for (const QByteArray& line : run.mOut.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // An empty line splits into one empty word and is ignored, as is any line of the wrong
        // shape.
        if (words[0] == "F") {
            listings.emplace_back();
            listings.back().mOk = true;
        } else if (words[0] == "E" && words.size() == 2 && !listings.empty()) {
            listings.back().mOk = false;
            listings.back().mErrors = FromHex(words[1]);
        } else if (words[0] == "M" && words.size() == 5 && !listings.empty()) {
            stEntry entry;
            entry.mPath = FromHex(words[1]);
            const std::string type = FromHex(words[2]);
            // tarfile's type is one byte; anything else becomes '?', an unknown kind.
            entry.mKind = KindOfType(type.size() == 1 ? type[0] : '?');
            entry.mSize = words[3].toLongLong();
            if (IsLinkKind(entry.mKind))
                entry.mLink = FromHex(words[4]);
            listings.back().mEntries.push_back(entry);
        }
    }
    // Each input archive must have its "F" line; fewer listings mean the lister stopped early.
    if (listings.size() != size_t(inFiles.size()))
        outWhy = "the tarfile lister listed " + std::to_string(listings.size()) + " archives of " +
                 std::to_string(inFiles.size());
    return listings;
}

// ---- the mutants ----------------------------------------------------------

struct stMutant {
    std::string mName; // base archive: mutation
    QByteArray mBytes;
};

class CMutants
{
public:
    // Keeps a reference, so the base must outlive the CMutants; the fixture's static bases do.
    explicit CMutants(const stBase& inBase) : mBase(inBase) {}

    const std::vector<stMutant>& All() const { return mMutants; }

    void Add(const std::string& inWhat, const QByteArray& inBytes)
    {
        // The name starts with the base's name, so a failure shows which writer's archive it came
        // from.
        mMutants.push_back({mBase.mName + ": " + inWhat, inBytes});
    }

    // A copy of the base with one header changed and its checksum made right.
    template <typename tChange>
    void Header(const std::string& inWhat, const stSlot* inSlot, tChange inChange)
    {
        // A member the base lacks yields no mutant.
        if (inSlot == nullptr)
            return;
        QByteArray bytes = mBase.mBytes;
        inChange(bytes, inSlot->mHeaderAt);
        // The checksum is recomputed after the change, so the only damage is what inChange wrote.
        FixSum(bytes, inSlot->mHeaderAt);
        Add(inWhat, bytes);
    }

    // The base with a member's records replaced.
    void Records(const std::string& inWhat, const stSlot* inSlot, const QByteArray& inRecords)
    {
        // Replaces the bytes from the member's first record up to its header; where the base has
        // no records there, this inserts the new records just before the header.
        if (inSlot != nullptr)
            Add(inWhat, Splice(mBase.mBytes, inSlot->mStart, inSlot->mHeaderAt, inRecords));
    }

    const stBase& mBase;

private:
    std::vector<stMutant> mMutants;
};

std::string Letter(char inType)
{
    // A NUL type is shown as NUL, and any other type quoted.
    return inType == '\0' ? std::string("NUL") : "'" + std::string(1, inType) + "'";
}

void TypeFlags(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    // The explicit length 21 keeps the embedded NUL: eight digits, the NUL and twelve letters.
    for (const char type : std::string("01234567\0LKxgSDVNXMAZ", 21)) {
        // Each type is tried on a member with 333 bytes of data behind it and on one with none.
        ioMutants.Header("type " + Letter(type) + " on Song.prj, with data", base.Find("/Song.prj"),
                         [&](QByteArray& ioBytes, qint64 inAt) { ioBytes[inAt + kType] = type; });
        ioMutants.Header("type " + Letter(type) + " on empty.dat, without data", base.Find("/empty.dat"),
                         [&](QByteArray& ioBytes, qint64 inAt) { ioBytes[inAt + kType] = type; });
    }
}

void Sizes(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const stSlot* song = base.Find("/Song.prj"); // 333 bytes
    const std::vector<std::pair<std::string, QByteArray>> songSizes = {
        {"0", Octal(0, 12)},
        {"one more, the same blocks", Octal(334, 12)},
        {"one block more", Octal(333 + kBlock, 12)},
        {"one less", Octal(332, 12)},
        {"blank", QByteArray(11, ' ') + '\0'},
        {"base-256", QByteArray("\x80\0\0\0\0\0\0\0\0\0\x01\x4D", 12)},
        {"with garbage after its digits", QByteArray("0000000515x\0", 12)},
        {"with digits after a blank", QByteArray("0000 000515\0", 12)},
        {"with leading blanks", QByteArray("        515\0", 12)},
        {"of twelve digits", QByteArray("000000000515", 12)},
        {"ending in blanks", QByteArray("0515        ", 12)},
        {"ending in a NUL and a digit", QByteArray("0000515") + '\0' + "0007"},
        {"all NUL", QByteArray(12, '\0')},
        {"a NUL then blanks", '\0' + QByteArray(11, ' ')},
    };
    // Each form replaces the whole 12-byte size field of Song.prj's header.
    for (const auto& size : songSizes) {
        ioMutants.Header("size " + size.first + " on Song.prj", song,
                         [&](QByteArray& ioBytes, qint64 inAt) { Put(ioBytes, inAt + kSize, size.second); });
    }
    // Sizes without digits where the member holds nothing: 0 to both tools,
    // or damage to GNU tar.
    const std::vector<std::pair<std::string, QByteArray>> emptySizes = {
        {"blanks then a NUL", QByteArray(11, ' ') + '\0'},
        {"all NUL", QByteArray(12, '\0')},
        {"a NUL, blanks and a NUL", '\0' + QByteArray(10, ' ') + '\0'},
        {"a NUL then blanks", '\0' + QByteArray(11, ' ')},
        {"of twelve blanks", QByteArray(12, ' ')},
    };
    for (const char* ending : {"/empty.dat", "/Audio/"}) {
        for (const auto& size : emptySizes) {
            ioMutants.Header("size " + size.first + " on " + (ending + 1), base.Find(ending),
                             [&](QByteArray& ioBytes, qint64 inAt) { Put(ioBytes, inAt + kSize, size.second); });
        }
    }
    // The header then claims five blocks, so the last of take01.wav's six data blocks sits where
    // the next header is looked for.
    ioMutants.Header("size a block less on take01.wav", base.Find("/take01.wav"),
                     [&](QByteArray& ioBytes, qint64 inAt) { Put(ioBytes, inAt + kSize, Octal(3000 - kBlock, 12)); });

    // Data behind members that hold none: a hidden header some readers step
    // over and others read.
    const stSlot* memo = base.Find("/memo.txt");
    if (memo == nullptr)
        return;
    // A copy of memo.txt's header, renamed and with size 0, to be placed as another member's data.
    QByteArray hidden = base.mBytes.mid(int(memo->mHeaderAt), kBlock);
    PutField(hidden, kName, 100, QByteArray::fromStdString(kProject + "hidden.txt"));
    Put(hidden, kSize, Octal(0, 12));
    FixSum(hidden, 0);
    // Audio/ also as a file header, as the console writes its folders.
    for (const auto& hiding : std::vector<std::pair<std::string, std::string>>{
             {"/Audio/", ""}, {"/Audio/", "0"}, {"/Song.lnk", ""}, {"/take01_copy.wav", ""}, {"/empty.dat", ""}}) {
        const stSlot* slot = base.Find(hiding.first);
        if (slot == nullptr)
            continue;
        // Each listed member gets size 512 (and Audio/ once also type '0'), and the hidden header
        // goes right after its own header, as its single block of data.
        QByteArray bytes = base.mBytes;
        if (!hiding.second.empty())
            bytes[slot->mHeaderAt + kType] = hiding.second[0];
        Put(bytes, slot->mHeaderAt + kSize, Octal(kBlock, 12));
        FixSum(bytes, slot->mHeaderAt);
        ioMutants.Add("size 512 on " + hiding.first.substr(1) +
                          (hiding.second.empty() ? "" : " typed " + Letter(hiding.second[0])) + ", its data a header",
                      Splice(bytes, slot->mHeaderAt + kBlock, slot->mHeaderAt + kBlock, hidden));
    }
    // Size 1, but no data block is inserted, so the next header stands where that block would be.
    ioMutants.Header("size 1 on Audio/, without data", base.Find("/Audio/"),
                     [&](QByteArray& ioBytes, qint64 inAt) { Put(ioBytes, inAt + kSize, Octal(1, 12)); });
    ioMutants.Header("size 1 on Audio/ typed '0', without data", base.Find("/Audio/"),
                     [&](QByteArray& ioBytes, qint64 inAt) {
                         ioBytes[inAt + kType] = '0';
                         Put(ioBytes, inAt + kSize, Octal(1, 12));
                     });
}

void Magics(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const std::vector<std::pair<std::string, QByteArray>> magics = {
        {"ustar magic", kUstarMagic},
        {"GNU magic", kGnuMagic},
        {"no magic", QByteArray(8, '\0')},
    };
    for (const auto& magic : magics) {
        // Sets only the eight magic bytes; the rest of the header is the base's.
        const auto setMagic = [&](QByteArray& ioBytes, qint64 inAt) { Put(ioBytes, inAt + kMagic, magic.second); };
        ioMutants.Header(magic.first + " on Song.prj", base.Find("/Song.prj"), setMagic);
        // "junk" in the prefix field, so the path listed shows whether a reader joins prefix and
        // name under that magic.
        ioMutants.Header(magic.first + " on Song.prj, \"junk\" in the prefix", base.Find("/Song.prj"),
                         [&](QByteArray& ioBytes, qint64 inAt) {
                             setMagic(ioBytes, inAt);
                             Put(ioBytes, inAt + kPrefix, "junk");
                         });
        // Offset 400 lies inside the prefix field.
        ioMutants.Header(magic.first + " on Song.prj, a byte at 400", base.Find("/Song.prj"),
                         [&](QByteArray& ioBytes, qint64 inAt) {
                             setMagic(ioBytes, inAt);
                             ioBytes[inAt + 400] = 'j';
                         });
        const stSlot* deep = base.Find("/final.wav");
        // Only where final.wav's path was split into prefix and name, that is, where the base has
        // no records for it.
        if (deep != nullptr && deep->mRecords.empty())
            ioMutants.Header(magic.first + " on final.wav, its path split into the prefix", deep, setMagic);
    }
    // Offset 505 is past the prefix, in the padding that no field covers.
    ioMutants.Header("a byte in the pad at 505 of Song.prj", base.Find("/Song.prj"),
                     [&](QByteArray& ioBytes, qint64 inAt) { ioBytes[inAt + 505] = 'j'; });
}

void Names(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    // Renames the member found by inEnding, filling its whole 100-byte name field.
    const auto rename = [&](const std::string& inWhat, const char* inEnding, const std::string& inName) {
        ioMutants.Header(inWhat, base.Find(inEnding), [&](QByteArray& ioBytes, qint64 inAt) {
            PutField(ioBytes, inAt + kName, 100, QByteArray::fromStdString(inName));
        });
    };
    rename("a trailing '/' on Song.prj, with data", "/Song.prj", kProject + "Song.prj/");
    rename("a trailing '/' on empty.dat", "/empty.dat", kProject + "empty.dat/");
    rename("a trailing '/' on Song.lnk", "/Song.lnk", kProject + "Song.lnk/");
    rename("a trailing '/' on the hard link", "/take01_copy.wav", kProject + "Audio/take01_copy.wav/");
    rename("no trailing '/' on Audio/", "/Audio/", kProject + "Audio");
    rename("two trailing '/' on Audio/", "/Audio/", kProject + "Audio//");
    rename("an empty part in Song.prj's path", "/Song.prj", "KORVID_KX-1600/bank001//Song/Song.prj");
    rename("a leading '/' on Song.prj", "/Song.prj", "/" + kProject + "Song.prj");
    rename("two leading '/' on Song.prj", "/Song.prj", "//" + kProject + "Song.prj");
    rename("a \"..\" part in Song.prj's path", "/Song.prj", kProject + "../Song/Song.prj");
    // The name's bytes plus its NUL, then "junk" after it in the same field.
    rename("bytes after the NUL of Song.prj's name", "/Song.prj",
           std::string((kProject + "Song.prj").c_str(), kProject.size() + 9) + "junk");
    rename("an empty name on Song.prj", "/Song.prj", "");
    // Both NUL and '0', the two file types a folder could be written with.
    for (const char type : {'\0', '0'}) {
        ioMutants.Header("type " + Letter(type) + " on Audio/", base.Find("/Audio/"),
                         [&](QByteArray& ioBytes, qint64 inAt) { ioBytes[inAt + kType] = type; });
        ioMutants.Header("type " + Letter(type) + " and a trailing '/' on Song.prj, with data", base.Find("/Song.prj"),
                         [&](QByteArray& ioBytes, qint64 inAt) {
                             ioBytes[inAt + kType] = type;
                             PutField(ioBytes, inAt + kName, 100, QByteArray::fromStdString(kProject + "Song.prj/"));
                         });
        ioMutants.Header("type " + Letter(type) + " and a trailing '/' on empty.dat", base.Find("/empty.dat"),
                         [&](QByteArray& ioBytes, qint64 inAt) {
                             ioBytes[inAt + kType] = type;
                             PutField(ioBytes, inAt + kName, 100, QByteArray::fromStdString(kProject + "empty.dat/"));
                         });
    }
    // Sets the 100-byte link-name field of the member found by inEnding.
    const auto relink = [&](const std::string& inWhat, const char* inEnding, const QByteArray& inLink) {
        ioMutants.Header(inWhat, base.Find(inEnding),
                         [&](QByteArray& ioBytes, qint64 inAt) { PutField(ioBytes, inAt + kLink, 100, inLink); });
    };
    relink("an empty link name on Song.lnk", "/Song.lnk", "");
    relink("a trailing '/' on Song.lnk's target", "/Song.lnk", "Song.prj/");
    relink("bytes after the NUL of Song.lnk's target", "/Song.lnk", QByteArray("Song.prj\0junk", 13));
    relink("an empty part in the hard link's target", "/take01_copy.wav",
           QByteArray::fromStdString("KORVID_KX-1600//bank001/Song/Audio/take01.wav"));
    // A link name on a plain file.
    relink("a link name on Song.prj", "/Song.prj", "memo.txt");
}

// Records where the base has none: the same on every base.
void AddedRecords(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const stSlot* song = base.Find("/Song.prj");
    const stSlot* link = base.Find("/Song.lnk");
    const std::string renamed = kProject + "renamed.prj";
    ioMutants.Records("an 'L' before Song.prj", song, LongName(renamed));
    ioMutants.Records("an 'L' naming an empty path before Song.prj", song, LongName(""));
    ioMutants.Records("an 'L' without a NUL inside its size before Song.prj", song,
                      Record('L', QByteArray::fromStdString(renamed)));
    ioMutants.Records("an 'L' with bytes after its NUL before Song.prj", song,
                      Record('L', QByteArray::fromStdString(renamed) + QByteArray("\0junk", 5)));
    ioMutants.Records("an 'L' with a trailing '/' before Song.prj", song, LongName(renamed + "/"));
    ioMutants.Records("an 'L' with an empty part before Song.prj", song,
                      LongName("KORVID_KX-1600/bank001//Song/renamed.prj"));
    ioMutants.Records("two 'L', the same, before Song.prj", song, LongName(renamed) + LongName(renamed));
    ioMutants.Records("two 'L', different, before Song.prj", song,
                      LongName(kProject + "first.prj") + LongName(renamed));
    ioMutants.Records("an 'L' and a pax path before Song.prj", song,
                      LongName(kProject + "first.prj") + Pax({{"path", renamed}}));
    ioMutants.Records("a pax path and an 'L' before Song.prj", song,
                      Pax({{"path", kProject + "first.prj"}}) + LongName(renamed));
    ioMutants.Records("an 'L' then a 'g' before Song.prj", song, LongName(renamed) + Pax({{"comment", "x"}}, 'g'));
    ioMutants.Records("a pax path before Song.prj", song, Pax({{"path", renamed}}));
    ioMutants.Records("a pax path with a NUL before Song.prj", song,
                      Pax({{"path", renamed + std::string(1, '\0') + "x"}}));
    ioMutants.Records("an empty pax path before Song.prj", song, Pax({{"path", ""}}));
    ioMutants.Records("a pax path with a trailing '/' before Song.prj", song, Pax({{"path", renamed + "/"}}));
    ioMutants.Records("two 'x', different paths, before Song.prj", song,
                      Pax({{"path", kProject + "first.prj"}}) + Pax({{"path", renamed}}));
    ioMutants.Records("a pax path twice in one 'x' before Song.prj", song,
                      Pax({{"path", kProject + "first.prj"}, {"path", renamed}}));
    ioMutants.Records("a pax size equal to the header's before Song.prj", song, Pax({{"size", "333"}}));
    ioMutants.Records("a pax size differing from the header's before Song.prj", song, Pax({{"size", "200"}}));
    ioMutants.Records("an 'x' then a 'g' before Song.prj", song,
                      Pax({{"path", renamed}}) + Pax({{"comment", "x"}}, 'g'));
    ioMutants.Records("an 'X' with a path before Song.prj", song, Pax({{"path", renamed}}, 'X'));
    ioMutants.Records("a 'g' with a comment before Song.prj", song, Pax({{"comment", "x"}}, 'g'));
    ioMutants.Records("an 'x' with an unknown key before Song.prj", song, Pax({{"KORVID.note", "x"}}));
    {
        // Adding one to the length's first digit makes the stated length disagree with the line.
        QByteArray data = PaxLine("path", renamed);
        data[0] = char(data[0] + 1);
        ioMutants.Records("a pax record with a wrong length before Song.prj", song, Record('x', data));
        // The newline becomes a blank, so the line's length still holds but its closing newline is
        // missing.
        ioMutants.Records("a pax record without its newline before Song.prj", song,
                          Record('x', PaxLine("path", renamed).chopped(1) + ' '));
        ioMutants.Records("pax records with trailing NULs before Song.prj", song,
                          Record('x', PaxLine("path", renamed) + QByteArray(3, '\0')));
        ioMutants.Records("pax records with trailing garbage before Song.prj", song,
                          Record('x', PaxLine("path", renamed) + "junk"));
        QByteArray padded = Pax({{"path", renamed}});
        // The pax data are one line, so this byte lies in the record's padding, two bytes past the
        // data.
        padded[kBlock + PaxLine("path", renamed).size() + 2] = 'Z';
        ioMutants.Records("pax record padding not zero before Song.prj", song, padded);
        QByteArray gnuPadded = LongName(renamed);
        // The 'L' data are the path and its NUL, so this byte lies in the padding, three bytes
        // past the path.
        gnuPadded[kBlock + int(renamed.size()) + 3] = 'Z';
        ioMutants.Records("'L' padding not zero before Song.prj", song, gnuPadded);
    }
    ioMutants.Records("a 'K' before Song.lnk", link, Record('K', QByteArray("memo.txt\0", 9)));
    ioMutants.Records("two 'K', different, before Song.lnk", link,
                      Record('K', QByteArray("first.txt\0", 10)) + Record('K', QByteArray("memo.txt\0", 9)));
    ioMutants.Records("a 'K' and a pax linkpath before Song.lnk", link,
                      Record('K', QByteArray("first.txt\0", 10)) + Pax({{"linkpath", "memo.txt"}}));
    ioMutants.Records("a pax linkpath with a NUL before Song.lnk", link,
                      Pax({{"linkpath", std::string("memo\0x", 6)}}));
    // Each global key once, placed before the whole archive so that it comes before every member.
    for (const auto& global : std::vector<std::pair<std::string, std::string>>{{"path", kProject + "global.prj"},
                                                                               {"linkpath", "memo.txt"},
                                                                               {"size", "5"},
                                                                               {"GNU.sparse.size", "5"},
                                                                               {"comment", "x"}}) {
        ioMutants.Add("a 'g' with " + global.first + " at the start", Pax({global}, 'g') + base.mBytes);
    }
    // The record is inserted where the end marker begins, so no member follows it.
    ioMutants.Add("an 'L' at the end of the archive", Splice(base.mBytes, base.mEnd, base.mEnd, LongName(renamed)));
    ioMutants.Add("an 'x' at the end of the archive",
                  Splice(base.mBytes, base.mEnd, base.mEnd, Pax({{"path", renamed}})));
}

// The records the writers made themselves, for the long path.
void OwnRecords(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const stSlot* deep = base.Find("/final.wav");
    if (deep == nullptr || deep->mRecords.empty())
        return;
    const QByteArray& bytes = base.mBytes;
    // The last of final.wav's records; the mutations below change its size, data and type.
    const qint64 record = deep->mRecords.back();
    // All of final.wav's records as written, to be repeated or combined with others.
    const QByteArray own = bytes.mid(int(deep->mStart), int(deep->mHeaderAt - deep->mStart));
    const unsigned long long size = ReadOctal(bytes, record + kSize, 12);
    const std::string path = kDeepFolder + "final.wav";
    ioMutants.Records("its own records twice before final.wav", deep, own + own);
    ioMutants.Records("a zero block between its records and final.wav", deep, own + QByteArray(kBlock, '\0'));
    ioMutants.Records("a 'g' between its records and final.wav", deep, own + Pax({{"comment", "x"}}, 'g'));
    if (deep->HasRecord('L', bytes)) {
        ioMutants.Records("an 'L' before its own for final.wav", deep, LongName(kProject + "first.wav") + own);
        ioMutants.Records("a pax path after its 'L' for final.wav", deep,
                          own + Pax({{"path", kProject + "other.wav"}}));
        QByteArray shorter = bytes;
        // One less in the size leaves the path's NUL outside the record's data.
        Put(shorter, record + kSize, Octal(size - 1, 12));
        FixSum(shorter, record);
        ioMutants.Add("its 'L' without the NUL inside its size for final.wav", shorter);
        QByteArray padding = bytes;
        // The second byte after the record's data.
        padding[record + kBlock + qint64(size) + 1] = 'Z';
        ioMutants.Add("its 'L' padding not zero for final.wav", padding);
        ioMutants.Records("its 'L' with a trailing '/' for final.wav", deep, LongName(path + "/"));
    }
    if (deep->HasRecord('x', bytes)) {
        const QByteArray data = bytes.mid(int(record + kBlock), int(size));
        // Where the path's text begins; a missing " path=" gives -1 + 6 = 5, which the check below
        // catches.
        const int value = data.indexOf(" path=") + 6;
        if (value < 6)
            return;
        QByteArray nul = bytes;
        // A NUL ten bytes into the path's text, well inside the deep path.
        nul[record + kBlock + value + 10] = '\0';
        ioMutants.Add("a NUL in its pax path for final.wav", nul);
        QByteArray nuls = bytes;
        // Three more in the size take in the three bytes after the data, which on the base are
        // padding NULs.
        Put(nuls, record + kSize, Octal(size + 3, 12));
        FixSum(nuls, record);
        ioMutants.Add("its pax records with trailing NULs for final.wav", nuls);
        QByteArray garbage = nuls;
        // Those three bytes are then overwritten with letters.
        Put(garbage, record + kBlock + qint64(size), "abc");
        ioMutants.Add("its pax records with trailing garbage for final.wav", garbage);
        QByteArray padding = bytes;
        padding[record + kBlock + qint64(size) + 1] = 'Z';
        ioMutants.Add("its pax record padding not zero for final.wav", padding);
        QByteArray solaris = bytes;
        // The same record retyped; the checksum is redone because the type byte is part of the
        // sum.
        solaris[record + kType] = 'X';
        FixSum(solaris, record);
        ioMutants.Add("its 'x' typed 'X' for final.wav", solaris);
        QByteArray global = bytes;
        global[record + kType] = 'g';
        FixSum(global, record);
        ioMutants.Add("its 'x' typed 'g' for final.wav", global);
        ioMutants.Records("an 'L' before its 'x' for final.wav", deep, LongName(kProject + "other.wav") + own);
        ioMutants.Records("its pax path with an empty part for final.wav", deep,
                          Pax({{"path", "KORVID_KX-1600//bank001/Song/final.wav"}}));
        ioMutants.Records("its pax path with a trailing '/' for final.wav", deep, Pax({{"path", path + "/"}}));
    }
}

void ZeroBlocks(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const QByteArray zero(kBlock, '\0');
    const QByteArray& bytes = base.mBytes;
    // One between two members: after one whose data fill their last block
    // (block.bin, and those without data: Song.lnk, a folder, empty.dat), or
    // after one whose data do not (take01.wav, Song.prj).
    for (const char* ending : {"/take01.wav", "/take01_copy.wav", "/Song.prj", "/Takes_recorded_in_session_one/",
                               "/final.wav", "/memo.txt"}) {
        const stSlot* slot = base.Find(ending);
        // The first member has none before it; slot - 1 relies on mSlots being one vector in
        // archive order.
        if (slot == nullptr || slot == &base.mSlots.front())
            continue;
        const stSlot& before = *(slot - 1);
        // Inserted before the member's records, so the zero block directly follows the previous
        // member's padded data.
        ioMutants.Add("a zero block after " + std::to_string(before.mSize) + " bytes of data, before " + (ending + 1),
                      Splice(bytes, slot->mStart, slot->mStart, zero));
    }
    ioMutants.Add("a zero block at the start", zero + bytes);
    const stSlot* take = base.Find("/take01.wav");
    const stSlot* song = base.Find("/Song.prj");
    if (take != nullptr && song != nullptr) {
        // Two end the archive: what follows them is no member.
        ioMutants.Add("two zero blocks after block.bin, then more members",
                      Splice(bytes, take->mStart, take->mStart, zero + zero));
        // The later offset is spliced first, so the earlier one still points at the right place.
        const qint64 first = std::min(take->mStart, song->mStart);
        const qint64 second = std::max(take->mStart, song->mStart);
        ioMutants.Add("a zero block before take01.wav and one before Song.prj",
                      Splice(Splice(bytes, second, second, zero), first, first, zero));
    }
    // Keeps only the first block of the end marker.
    ioMutants.Add("one zero block at the end of the file", bytes.left(int(base.mEnd + kBlock)));
    // Ends exactly where the end marker would begin.
    ioMutants.Add("no end marker", bytes.left(int(base.mEnd)));
    ioMutants.Add("a zero block, then a block of garbage",
                  bytes.left(int(base.mEnd + kBlock)) + QByteArray(kBlock, 'g'));
    // One zero block, then 256 more zero bytes, so the file is not a whole number of blocks.
    ioMutants.Add("a zero block, then half a block of zeros", bytes.left(int(base.mEnd + kBlock + kBlock / 2)));
    ioMutants.Add("a zero block, then half a block of garbage",
                  bytes.left(int(base.mEnd + kBlock)) + QByteArray(kBlock / 2, 'g'));
}

void Ends(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const QByteArray& bytes = base.mBytes;
    const stSlot* song = base.Find("/Song.prj");
    const stSlot* memo = base.Find("/memo.txt");
    // Cuts at the start, inside a header, data and padding, right after a member and one byte
    // short of the whole file; each mutant is the bytes before its cut.
    std::vector<std::pair<std::string, qint64>> cuts = {
        {"at byte 0", 0}, {"at byte 100", 100}, {"at byte 512", kBlock}};
    if (song != nullptr) {
        // Offsets 256, 612 and 912 from the header: inside the header, inside the 333 data bytes,
        // and in the padding after them.
        cuts.push_back({"inside Song.prj's header", song->mHeaderAt + 256});
        cuts.push_back({"inside Song.prj's data", song->mHeaderAt + kBlock + 100});
        cuts.push_back({"inside Song.prj's padding", song->mHeaderAt + kBlock + 400});
        cuts.push_back({"right after Song.prj", song->End()});
    }
    // Cutting at the last member's header leaves its records with nothing after them.
    if (!base.mSlots.empty() && !base.mSlots.back().mRecords.empty())
        cuts.push_back({"after the last member's records", base.mSlots.back().mHeaderAt});
    cuts.push_back({"one byte short", bytes.size() - 1});
    for (const auto& cut : cuts)
        ioMutants.Add("cut " + cut.first, bytes.left(int(cut.second)));
    ioMutants.Add("bytes after the end marker", bytes + "junk");
    ioMutants.Add("a block of 0xFF after the end marker", bytes + QByteArray(kBlock, '\xFF'));
    // memo.txt's header, data and padding appended after the end marker.
    if (memo != nullptr)
        ioMutants.Add("a member after the end marker",
                      bytes + bytes.mid(int(memo->mHeaderAt), int(memo->End() - memo->mHeaderAt)));
    QByteArray second = bytes;
    // Ten bytes into the end marker's second block.
    second[base.mEnd + kBlock + 10] = 'x';
    ioMutants.Add("a byte in the second block of the end marker", second);
}

void Numbers(CMutants& ioMutants)
{
    const stBase& base = ioMutants.mBase;
    const stSlot* song = base.Find("/Song.prj");
    // Each form replaces the whole field in Song.prj's header, and the checksum is redone, so only
    // that field is damaged.
    const std::vector<std::tuple<std::string, int, QByteArray>> fields = {
        {"mode with garbage", kMode, QByteArray("000064x\0", 8)},
        {"mode blank", kMode, QByteArray(8, ' ')},
        {"mode all NUL", kMode, QByteArray(8, '\0')},
        {"mode base-256", kMode, QByteArray("\x80\0\0\0\0\0\x01\xA4", 8)},
        {"mode with digits after a blank", kMode, QByteArray("0 00644\0", 8)},
        {"mode a NUL then blanks", kMode, '\0' + QByteArray(7, ' ')},
        {"uid with garbage", kUid, QByteArray("abc\0\0\0\0\0", 8)},
        {"uid blank", kUid, QByteArray(8, ' ')},
        {"uid a NUL then blanks", kUid, '\0' + QByteArray(7, ' ')},
        {"gid with garbage", kGid, QByteArray("0000000z", 8)},
        {"mtime with garbage", kMTimeAt, QByteArray("1372311500z\0", 12)},
        {"mtime base-256", kMTimeAt, QByteArray("\x80\0\0\0\0\0\0\0\x5F\x5E\x10\x00", 12)},
        {"mtime negative base-256", kMTimeAt, QByteArray(12, '\xFF')},
        {"mtime of twelve digits", kMTimeAt, QByteArray("013727100000", 12)},
        {"mtime blank", kMTimeAt, QByteArray(12, ' ')},
        {"mtime all NUL", kMTimeAt, QByteArray(12, '\0')},
        {"devmajor with garbage", kDevMajor, QByteArray("0000x00\0", 8)},
        {"devminor blank", kDevMinor, QByteArray(8, ' ')},
    };
    for (const auto& field : fields) {
        ioMutants.Header(std::get<0>(field) + " on Song.prj", song, [&](QByteArray& ioBytes, qint64 inAt) {
            Put(ioBytes, inAt + std::get<1>(field), std::get<2>(field));
        });
    }
    if (song == nullptr)
        return;
    // Re-summed first, so the six digits read below come from FixSum whatever form the writer
    // used.
    QByteArray right = base.mBytes;
    FixSum(right, song->mHeaderAt);
    // The sum's six digits as FixSum wrote them.
    const QByteArray digits = right.mid(int(song->mHeaderAt + kSum), 6);
    for (const auto& sum : std::vector<std::pair<std::string, QByteArray>>{
             {"with a leading blank", " " + digits + " "},
             {"of seven digits", "0" + digits + " "},
             {"of eight digits", "00" + digits},
             {"ending in a NUL and a digit", digits + '\0' + "1"},
         }) {
        // Unlike Header, no FixSum: the checksum field itself is the change.
        QByteArray bytes = right;
        Put(bytes, song->mHeaderAt + kSum, sum.second);
        ioMutants.Add("checksum " + sum.first + " on Song.prj", bytes);
    }
    // The usual unsigned sum where it differs from the signed one.
    QByteArray high = base.mBytes;
    // The base-256 size puts bytes of 0x80 and above into the header, where the signed and the
    // unsigned sums part.
    Put(high, song->mHeaderAt + kSize, QByteArray("\x80\0\0\0\0\0\0\0\0\0\x01\x4D", 12));
    Put(high, song->mHeaderAt + kSum, QByteArray(8, ' '));
    unsigned long sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += static_cast<unsigned char>(high[song->mHeaderAt + i]);
    Put(high, song->mHeaderAt + kSum, Octal(sum, 7) + ' ');
    ioMutants.Add("base-256 size and the unsigned checksum on Song.prj", high);
}

// Single bytes changed in headers, the checksum made right: a fixed sequence.
void Flips(CMutants& ioMutants, std::uint32_t inSeed)
{
    const stBase& base = ioMutants.mBase;
    std::vector<qint64> headers;
    // Record headers and member headers alike can be chosen.
    for (const auto& slot : base.mSlots) {
        headers.insert(headers.end(), slot.mRecords.begin(), slot.mRecords.end());
        headers.push_back(slot.mHeaderAt);
    }
    std::uint32_t state = inSeed;
    // A linear congruential step with fixed constants; the top 24 bits are returned, since the low
    // bits of such a generator repeat quickly.
    const auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 12; ++i) {
        const qint64 header = headers[next() % headers.size()];
        // One of the 504 bytes outside the checksum field: 0 to 147 stay as they are, and 148 and
        // up move past the eight checksum bytes, to 156 to 511.
        std::uint32_t at = next() % (kBlock - 8);
        if (at >= kSum)
            at += 8; // the checksum is made right afterwards
        // 1 to 255, never 0, so the xor always changes the byte.
        const char bits = char(1 + next() % 255);
        QByteArray bytes = base.mBytes;
        bytes[header + at] = char(bytes[header + at] ^ bits);
        FixSum(bytes, header);
        // The name gives the byte, the header's offset and the mask, enough to rebuild the mutant.
        char what[96];
        std::snprintf(what, sizeof what, "byte %u of the header at %lld xor 0x%02X", at, (long long)header,
                      unsigned(static_cast<unsigned char>(bits)));
        ioMutants.Add(what, bytes);
    }
}

// ---- the fixture ----------------------------------------------------------

class ArchiveWalkTarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the tools nothing is built, and SetUp then skips each test.
        if (!NKDATest::CGnuTar::IsThere() || Python().isEmpty())
            return;
        sDir = std::make_unique<QTemporaryDir>();
        // Cleared, so a repeated run of the suite in one process starts afresh.
        sWhy.clear();
        sBases.clear();
        // Any setup failure is kept in sWhy; each test asserts that it is empty, so the failure
        // shows up in the tests with its reason.
        if (!sDir->isValid()) {
            sWhy = "no temporary folder";
            return;
        }
        const QString source = sDir->filePath(QStringLiteral("source"));
        if (!MakeTree(source, sWhy))
            return;
        // Options shared by the three formats: sorted names, the fixed time and owner 0, so each
        // run writes the same bytes.
        const QStringList common = {
            QStringLiteral("--sort=name"), QStringLiteral("--mtime=@1600000000"), QStringLiteral("--owner=0"),
            QStringLiteral("--group=0"),   QStringLiteral("--numeric-owner"),
        };
        for (const char* format : {"ustar", "gnu", "posix"}) {
            QStringList arguments = common;
            arguments << QStringLiteral("--format=%1").arg(QLatin1String(format));
            // For pax, fixed record names and no atime or ctime keep the records free of values
            // that change from run to run.
            if (std::strcmp(format, "posix") == 0)
                arguments << QStringLiteral("--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime");
            arguments << QStringLiteral("-cf")
                      << sDir->filePath(QStringLiteral("tar-%1.tar").arg(QLatin1String(format)))
                      << QStringLiteral("KORVID_KX-1600");
            const stRun run = RunTool(QString::fromLatin1(NKDATest::CGnuTar::kPath), arguments, source);
            if (run.mExit != 0) {
                sWhy = "tar --format=" + std::string(format) + " failed: " + run.mErr.toStdString();
                return;
            }
        }
        // tarfile writes its three archives into the temporary folder, reading the tree from
        // source, its working folder.
        const stRun python =
            RunTool(Python(), {QStringLiteral("-c"), QString::fromLatin1(kPythonWriter), sDir->path()}, source);
        if (python.mExit != 0) {
            sWhy = "tarfile failed to write: " + python.mErr.toStdString();
            return;
        }
        // The six bases, each read back and laid out; one that can not be read or laid out stops
        // setup.
        for (const char* name : {"tar-ustar", "tar-gnu", "tar-posix", "python-ustar", "python-gnu", "python-pax"}) {
            stBase base;
            base.mName = name;
            QFile file(sDir->filePath(QString::fromLatin1(name) + ".tar"));
            if (!file.open(QIODevice::ReadOnly)) {
                sWhy = std::string("can not read ") + name;
                return;
            }
            base.mBytes = file.readAll();
            if (!Lay(base)) {
                sWhy = std::string("can not lay out ") + name;
                return;
            }
            sBases.push_back(base);
        }
    }

    static void TearDownTestSuite()
    {
        sBases.clear();
        // The temporary folder and every archive in it are removed along with sDir.
        sDir.reset();
    }

    void SetUp() override
    {
        if (!NKDATest::CGnuTar::IsThere() || Python().isEmpty())
            GTEST_SKIP() << "GNU tar or python3 is not installed";
        // A setup failure fails each test here, with its reason.
        ASSERT_TRUE(sWhy.empty()) << sWhy;
        // Exactly the six bases built in SetUpTestSuite.
        ASSERT_EQ(sBases.size(), 6u);
    }

    // Walks, then lists with both tools what the walk accepts; a failure
    // for each archive the walk accepts and lists otherwise.
    static void Compare(const std::vector<stMutant>& inArchives, const QString& inFolder, bool inMustAccept)
    {
        ASSERT_TRUE(QDir().mkpath(inFolder));
        std::vector<const stMutant*> accepted;
        std::vector<std::vector<CKOBArchiveWalk::stMember>> walked;
        // The walk passed over a spare zero block: read on past zero blocks.
        std::vector<bool> ignoreZeros;
        QStringList files;
        for (size_t i = 0; i < inArchives.size(); ++i) {
            // Archives are written as 0000.tar, 0001.tar and so on, in the order of inArchives.
            const QString path = inFolder + QStringLiteral("/%1.tar").arg(i, 4, 10, QLatin1Char('0'));
            ASSERT_TRUE(WriteBytes(path, inArchives[i].mBytes)) << inArchives[i].mName;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << inArchives[i].mName;
            // The walk reads the file just written, the same bytes the tools will read.
            CKOBArchiveWalk walk(file);
            std::vector<CKOBArchiveWalk::stMember> members;
            // A refused archive is a failure only when inMustAccept is set; otherwise it is simply
            // not listed.
            if (!walk.All(members)) {
                EXPECT_FALSE(inMustAccept) << inArchives[i].mName << ": the walk refuses it: " << walk.Why();
                continue;
            }
            EXPECT_EQ("", SpareBlocksFault(inArchives[i].mBytes, members, walk.SpareZeroBlocks()))
                << inArchives[i].mName;
            // accepted, walked, ignoreZeros and files grow together, so one index names the same
            // archive in all four and in both tools' listings.
            accepted.push_back(&inArchives[i]);
            walked.push_back(members);
            ignoreZeros.push_back(walk.SpareZeroBlocks() > 0);
            files << path;
        }
        // In the test report: how many each reader was given.
        RecordProperty("archives", int(inArchives.size()));
        RecordProperty("accepted", int(accepted.size()));
        RecordProperty("readPastZeroBlocks", int(std::count(ignoreZeros.begin(), ignoreZeros.end(), true)));
        // Both tools list only the accepted archives, each with the same zero-block choice.
        const std::vector<stListing> tar = TarListings(inFolder, files, ignoreZeros);
        std::string why;
        const std::vector<stListing> tarfile = TarfileListings(inFolder, files, ignoreZeros, why);
        ASSERT_TRUE(why.empty()) << why;
        // TarListings yields one listing per file, so a mismatch here means a listing went
        // missing.
        ASSERT_EQ(tar.size(), accepted.size());
        for (size_t i = 0; i < accepted.size(); ++i) {
            const std::string name = accepted[i]->mName + (ignoreZeros[i] ? " (read past zero blocks)" : "");
            std::vector<stEntry> entries;
            for (const auto& member : walked[i])
                entries.push_back(WalkEntry(member));
            const std::vector<stEntry> forTar = ForTar(entries);
            // tar must exit 0 and list the same entries, and where it read past zero blocks it
            // must print nothing on stderr.
            EXPECT_TRUE(tar[i].mOk && (!ignoreZeros[i] || tar[i].mErrors.empty()) && forTar == tar[i].mEntries)
                << name << ": the walk accepts it; GNU tar reads it otherwise"
                << Difference(forTar, tar[i].mEntries, "tar only:     ")
                << (tar[i].mErrors.empty() ? "" : "\n    tar says: ") << tar[i].mErrors;
            // tarfile's folders lose their trailing '/', and the walk's folders written as file
            // headers take tarfile's form where tarfile lists exactly that.
            const std::vector<stEntry> theirs = ForTarfile(tarfile[i].mEntries);
            const std::vector<stEntry> forTarfile = ForTarfile(walked[i], theirs);
            // tarfile must read the archive without an exception and list the same entries.
            EXPECT_TRUE(tarfile[i].mOk && forTarfile == theirs)
                << name << ": the walk accepts it; Python's tarfile reads it otherwise"
                << Difference(forTarfile, theirs, "tarfile only: ")
                << (tarfile[i].mErrors.empty() ? "" : "\n    tarfile says: ") << tarfile[i].mErrors;
        }
    }

    // Shared by all tests of the suite and built once in SetUpTestSuite; sWhy stays empty when
    // setup succeeds.
    static std::unique_ptr<QTemporaryDir> sDir;
    static std::vector<stBase> sBases;
    static std::string sWhy;
};

std::unique_ptr<QTemporaryDir> ArchiveWalkTarTest::sDir;
std::vector<stBase> ArchiveWalkTarTest::sBases;
std::string ArchiveWalkTarTest::sWhy;

// The archives both tools write, with every member kind the tree has.
TEST_F(ArchiveWalkTarTest, WalkListsWhatTarAndTarfileListOfTheirOwnArchives)
{
    // The bases themselves, under their own names, are the archives compared.
    std::vector<stMutant> bases;
    for (const auto& base : sBases) {
        bases.push_back({base.mName, base.mBytes});
        // The long path, the links and the block-sized file are there to compare.
        EXPECT_NE(base.Find("final.wav"), nullptr) << base.mName;
        EXPECT_NE(base.Find("/Song.lnk"), nullptr) << base.mName;
        EXPECT_NE(base.Find("/take01_copy.wav"), nullptr) << base.mName;
        EXPECT_NE(base.Find("/block.bin"), nullptr) << base.mName;
    }
    // Here the walk must accept every base.
    Compare(bases, sDir->filePath(QStringLiteral("bases")), true);
}

// Every mutant the walk accepts lists as both tools list it.
TEST_F(ArchiveWalkTarTest, WalkAcceptsOnlyWhatTarAndTarfileListAlike)
{
    // Each group of mutations on the bases where it tells most: the prefix
    // split of both ustar writers, the records of the GNU and pax ones.
    using tGroup = void (*)(CMutants&);
    // Each group runs only on the bases listed with it; ZeroBlocks runs on all six.
    const std::vector<std::pair<tGroup, std::vector<std::string>>> groups = {
        {TypeFlags, {"tar-ustar", "python-gnu"}},
        {Sizes, {"tar-posix", "python-ustar"}},
        {Magics, {"tar-ustar", "tar-gnu", "python-ustar", "python-pax"}},
        {Names, {"tar-gnu", "python-ustar"}},
        {AddedRecords, {"tar-ustar", "python-gnu"}},
        {OwnRecords, {"tar-gnu", "tar-posix", "python-gnu", "python-pax"}},
        {ZeroBlocks, {"tar-ustar", "tar-gnu", "tar-posix", "python-ustar", "python-gnu", "python-pax"}},
        {Ends, {"tar-gnu", "tar-posix", "python-ustar"}},
        {Numbers, {"tar-ustar", "python-pax"}},
    };
    std::vector<stMutant> mutants;
    // The seed differs for each base, so each gets its own twelve flipped bytes, the same on every
    // run.
    std::uint32_t seed = 7;
    for (const auto& base : sBases) {
        CMutants made(base);
        for (const auto& group : groups) {
            if (std::find(group.second.begin(), group.second.end(), base.mName) != group.second.end())
                group.first(made);
        }
        Flips(made, seed++);
        // A base's mutants are copied out before made, with its reference to the base, goes out of
        // scope.
        mutants.insert(mutants.end(), made.All().begin(), made.All().end());
    }
    Compare(mutants, sDir->filePath(QStringLiteral("mutants")), false);
}

} // namespace
