#include "KOBArchiveWalk.h"

#include "KXUtils.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kBlock = CKOBHeader::kBlockSize;
// Extended records hold a path or two; anything larger is not one of ours.
constexpr unsigned long kMaxRecordSize = 1 << 20;

constexpr unsigned kPrefixWidth = CKOBHeader::kMaxPrefix;
constexpr unsigned kPadOffset = CKOBHeader::kPrefixOffset + kPrefixWidth;

bool IsZero(const char* inBytes, qint64 inLength)
{
    return std::all_of(inBytes, inBytes + inLength, [](char c) { return c == 0; });
}

bool IsBlankOrNul(char inByte)
{
    return inByte == ' ' || inByte == '\0';
}

// What a numeric field holds, read as GNU tar and tarfile both read it:
// blanks, octal digits, then only blanks and NULs; or no digits, but a NUL
// after the blanks (0 to both).
enum tNumber { kNumber_Octal, kNumber_Empty, kNumber_Binary, kNumber_Bad };

tNumber ReadNumber(const char* inField, unsigned inWidth, unsigned long long& outValue)
{
    outValue = 0;
    const auto byte = [&](unsigned i) { return static_cast<unsigned char>(inField[i]); };
    // Base-256, which both read alike; the walk takes no value from it.
    if (byte(0) == 0x80 || byte(0) == 0xFF)
        return kNumber_Binary;
    // GNU tar passes over one leading NUL, then blanks, and takes a field
    // that holds nothing else for damage; tarfile reads 0 there.
    unsigned lead = inField[0] == '\0' ? 1 : 0;
    while (lead < inWidth && inField[lead] == ' ')
        ++lead;
    if (lead == inWidth)
        return kNumber_Bad;
    unsigned i = 0;
    while (i < inWidth && inField[i] == ' ')
        ++i;
    const unsigned first = i;
    for (; i < inWidth && inField[i] >= '0' && inField[i] <= '7'; ++i)
        outValue = (outValue << 3) | static_cast<unsigned long long>(inField[i] - '0');
    const bool digits = i > first;
    if (!std::all_of(inField + i, inField + inWidth, IsBlankOrNul))
        return kNumber_Bad;
    return digits ? kNumber_Octal : kNumber_Empty;
}

// Nothing after the field's terminating NUL: a reader that took more would
// find nothing more.
bool IsClean(const char* inBlock, unsigned inOffset, unsigned inWidth)
{
    const char* start = inBlock + inOffset;
    const char* nul = std::find(start, start + inWidth, '\0');
    return IsZero(nul, start + inWidth - nul);
}

struct stPax {
    bool mHasPath = false;
    bool mHasLinkPath = false;
    bool mHasSize = false;
    bool mSparse = false;
    std::string mPath;
    std::string mLinkPath;
    unsigned long mSize = 0;
};

// The records of a pax extended header: "<length> <key>=<value>\n" each,
// filling the data exactly. False when they do not parse.
bool ReadPaxRecords(const std::string& inData, stPax& outPax)
{
    size_t at = 0;
    while (at < inData.size()) {
        const size_t space = inData.find(' ', at);
        if (space == std::string::npos || space == at || space - at > 9)
            return false;
        size_t length = 0;
        for (size_t i = at; i < space; ++i) {
            if (inData[i] < '0' || inData[i] > '9')
                return false;
            length = length * 10 + size_t(inData[i] - '0');
        }
        if (length <= space - at + 1 || at + length > inData.size() || inData[at + length - 1] != '\n')
            return false;
        const std::string record = inData.substr(space + 1, at + length - 1 - (space + 1));
        const size_t equals = record.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path") {
            outPax.mHasPath = true;
            outPax.mPath = value;
        } else if (key == "linkpath") {
            outPax.mHasLinkPath = true;
            outPax.mLinkPath = value;
        } else if (key == "size") {
            if (value.empty() || value.size() > 12 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            outPax.mHasSize = true;
            outPax.mSize = std::stoul(value);
        } else if (key.compare(0, 11, "GNU.sparse.") == 0) {
            outPax.mSparse = true;
        }
        at += length;
    }
    return true;
}

std::vector<std::string> SplitParts(const std::string& inPath)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type slash = inPath.find('/', start);
        parts.push_back(inPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

bool IsPlainPart(const std::string& inPart)
{
    return !inPart.empty() && inPart != "." && inPart != "..";
}

// Why tar readers would name the member otherwise, or "".
std::string PathFault(const std::string& inPath, bool inMayEndInSlash)
{
    if (inPath.find('\0') != std::string::npos)
        return "a NUL byte in a path";
    std::string path = inPath;
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    if (inMayEndInSlash && !path.empty() && path.back() == '/')
        path.pop_back();
    else if (!path.empty() && path.back() == '/')
        return "a path that ends in '/' for a member that is no folder: " + inPath;
    const std::vector<std::string> parts = SplitParts(path);
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& inPart) { return inPart.empty(); }))
        return "an empty part in a path: " + inPath;
    return std::string();
}

CKOBArchiveWalk::tKind KindOf(char inType)
{
    switch (inType) {
    case '1':
        return CKOBArchiveWalk::kKind_HardLink;
    case '2':
        return CKOBArchiveWalk::kKind_SymLink;
    case '3':
    case '4':
        return CKOBArchiveWalk::kKind_Device;
    case '5':
        return CKOBArchiveWalk::kKind_Folder;
    case '6':
        return CKOBArchiveWalk::kKind_Fifo;
    default:
        return CKOBArchiveWalk::kKind_File;
    }
}

bool IsMemberType(char inType)
{
    return inType == '\0' || (inType >= '0' && inType <= '7');
}

} // namespace

std::string stKOBProjectPath::Folder() const
{
    return mLead + mCascade + mConsole + "/" + mBank + "/" + mProject;
}

std::string stKOBProjectPath::Renamed(const std::string& inProject) const
{
    std::string path = mLead + mConsole + "/" + mBank + "/" + inProject;
    if (!mItem.empty())
        path += "/" + mItem;
    if (mTrailingSlash)
        path += "/";
    return path;
}

bool stKOBProjectPath::SameProject(const stKOBProjectPath& inOther) const
{
    return mConsole == inOther.mConsole && mBank == inOther.mBank && mProject == inOther.mProject;
}

qint64 CKOBArchiveWalk::stMember::End() const
{
    return DataAt() + qint64(CKOBHeader::DataBlocks(mSize)) * kBlock;
}

CKOBArchiveWalk::CKOBArchiveWalk(QIODevice& ioDevice)
    : mDevice(ioDevice)
    , mPos(0)
    , mFileSize(ioDevice.size())
    , mEndMarker(false)
    , mAfterWholeMember(false)
    , mSpareZeroBlocks(0)
    , mLast(kStep_Member)
    , mDone(false)
{
}

qint64 CKOBArchiveWalk::ReadAt(qint64 inAt, char* outBlock)
{
    if (!mDevice.seek(inAt))
        return inAt >= mFileSize ? 0 : -1;
    qint64 got = 0;
    while (got < kBlock) {
        const qint64 n = mDevice.read(outBlock + got, kBlock - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool CKOBArchiveWalk::ReadRecord(qint64 inAt, unsigned long inSize, std::string& outData)
{
    const qint64 blocks = qint64(CKOBHeader::DataBlocks(inSize)) * kBlock;
    outData.assign(size_t(blocks), '\0');
    return mDevice.seek(inAt) && (blocks == 0 || mDevice.read(outData.data(), blocks) == blocks);
}

CKOBArchiveWalk::tStep CKOBArchiveWalk::Stop(tStep inStep, qint64 inAt, const std::string& inWhy)
{
    mPos = inAt;
    mLast = inStep;
    mWhy = inWhy;
    mDone = true;
    return inStep;
}

CKOBArchiveWalk::tStep CKOBArchiveWalk::Next(stMember& outMember)
{
    if (mDone)
        return mLast;
    mLast = kStep_Member;
    bool hasLongPath = false;
    bool hasLongLink = false;
    bool hasPax = false;
    std::string longPath;
    std::string longLink;
    stPax pax;
    qint64 start = mPos;
    const bool afterWholeMember = mAfterWholeMember;
    mAfterWholeMember = false;
    char block[kBlock];
    for (;;) {
        const qint64 got = ReadAt(mPos, block);
        if (got < 0)
            return Stop(kStep_ReadError, mPos);
        const bool records = start != mPos;
        if (got < kBlock) {
            // The file ends here, on a block boundary: no tar reader reads a
            // part block, and an empty file is no archive to any of them. A
            // record must be followed by its member.
            if (records || got != 0 || mPos == 0)
                return Stop(kStep_CutShort, mPos);
            return Stop(kStep_End, mPos);
        }
        if (IsZero(block, kBlock)) {
            // An extended record belongs to the member after it.
            if (records)
                return Stop(kStep_Damaged, mPos);
            char next[kBlock];
            const qint64 more = ReadAt(mPos + kBlock, next);
            if (more < 0)
                return Stop(kStep_ReadError, mPos + kBlock);
            if (more > 0 && more < kBlock)
                return Stop(kStep_CutShort, mPos + kBlock);
            // GNU tar and tarfile end at a lone zero block; a reader that
            // passes over it would find more members. Earlier writers left
            // one after a member that fills its last block exactly: that one
            // is passed over, as the archive's own writer meant it.
            if (more == kBlock && !IsZero(next, kBlock)) {
                if (!afterWholeMember)
                    return Stop(kStep_Ambiguous, mPos, "a zero block before the end");
                ++mSpareZeroBlocks;
                mPos += kBlock;
                start = mPos;
                continue;
            }
            mEndMarker = more == kBlock;
            return Stop(kStep_End, mPos);
        }
        const CKOBHeader header(reinterpret_cast<const unsigned char*>(block));
        unsigned long long number = 0;
        if (!header.IsLegal() || header.SignedSum() < 0 ||
            ReadNumber(block + CKOBHeader::kCheckSumOffset, CKOBHeader::kShortNumberWidth, number) != kNumber_Octal)
            return Stop(kStep_Damaged, mPos);
        unsigned long long size = 0;
        const tNumber sizeForm = ReadNumber(block + CKOBHeader::kSizeOffset, CKOBHeader::kLongNumberWidth, size);
        switch (sizeForm) {
        case kNumber_Octal:
        // No digits: 0 to every reader, as header writers' defaults leave it.
        case kNumber_Empty:
            break;
        case kNumber_Binary:
            return Stop(kStep_Unsupported, mPos);
        default:
            return Stop(kStep_Damaged, mPos);
        }
        unsigned long long mode = 0;
        unsigned long long mtime = 0;
        const tNumber modeForm = ReadNumber(block + CKOBHeader::kModeOffset, CKOBHeader::kShortNumberWidth, mode);
        const tNumber mtimeForm = ReadNumber(block + CKOBHeader::kMTimeOffset, CKOBHeader::kLongNumberWidth, mtime);
        for (const unsigned offset : {CKOBHeader::kUidOffset, CKOBHeader::kGidOffset, CKOBHeader::kDevMajorOffset,
                                      CKOBHeader::kDevMinorOffset}) {
            unsigned long long ignored = 0;
            if (ReadNumber(block + offset, CKOBHeader::kShortNumberWidth, ignored) == kNumber_Bad)
                return Stop(kStep_Ambiguous, mPos, "a number field tar readers read otherwise");
        }
        if (modeForm == kNumber_Bad || mtimeForm == kNumber_Bad)
            return Stop(kStep_Ambiguous, mPos, "a number field tar readers read otherwise");
        // GNU tar reads a prefix under the ustar magic only; tarfile and the
        // console read one under other magic too.
        const bool ustar = std::memcmp(block + CKOBHeader::kMagicOffset, "ustar", 6) == 0;
        if (!ustar && !IsZero(block + CKOBHeader::kPrefixOffset, kPrefixWidth))
            return Stop(kStep_Ambiguous, mPos, "bytes in the prefix field of a header without the ustar magic");
        const qint64 dataAt = mPos + kBlock;
        // Its data blocks whole, padding and all.
        const qint64 dataBytes = qint64(CKOBHeader::DataBlocks(static_cast<unsigned long>(size))) * kBlock;
        if (dataBytes > mFileSize - dataAt)
            return Stop(kStep_CutShort, mPos);
        const qint64 end = dataAt + dataBytes;
        const char type = block[CKOBHeader::kTypeFlagOffset];
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            if (size > kMaxRecordSize)
                return Stop(kStep_Unsupported, mPos);
            std::string data;
            if (!ReadRecord(dataAt, static_cast<unsigned long>(size), data))
                return Stop(kStep_ReadError, dataAt);
            // tarfile reads a record's blocks whole: what stands in the
            // padding would be read by it alone.
            if (!IsZero(data.data() + size, qint64(data.size() - size)))
                return Stop(kStep_Ambiguous, mPos, "bytes after the data of an extended record");
            data.resize(size_t(size));
            if (type == 'L' || type == 'K') {
                // Up to its first NUL, or whole: the padding is zero, so both
                // readers end the name there.
                const size_t nul = data.find('\0');
                if (nul == 0)
                    return Stop(kStep_Ambiguous, mPos, "an extended record with no name");
                if ((type == 'L' && hasLongPath) || (type == 'K' && hasLongLink))
                    return Stop(kStep_Ambiguous, mPos, "two extended records for one member");
                (type == 'L' ? hasLongPath : hasLongLink) = true;
                (type == 'L' ? longPath : longLink) = data.substr(0, nul == std::string::npos ? data.size() : nul);
            } else {
                stPax parsed;
                if (!ReadPaxRecords(data, parsed))
                    return Stop(kStep_Damaged, mPos);
                if (parsed.mSparse)
                    return Stop(kStep_Unsupported, mPos);
                if (type == 'g') {
                    // GNU tar and tarfile apply these to every later member,
                    // each in its own way.
                    if (parsed.mHasPath || parsed.mHasLinkPath || parsed.mHasSize)
                        return Stop(kStep_Ambiguous, mPos, "a global record that sets a path, a link or a size");
                    if (hasLongPath || hasLongLink || hasPax)
                        return Stop(kStep_Ambiguous, mPos, "a global record among a member's records");
                } else {
                    if (hasPax)
                        return Stop(kStep_Ambiguous, mPos, "two extended records for one member");
                    hasPax = true;
                    pax = parsed;
                    if ((parsed.mHasPath && parsed.mPath.empty()) || (parsed.mHasLinkPath && parsed.mLinkPath.empty()))
                        return Stop(kStep_Ambiguous, mPos, "an extended record with no name");
                }
            }
            // GNU tar takes the pax path over a long name, tarfile the other
            // way round.
            if ((hasLongPath && pax.mHasPath) || (hasLongLink && pax.mHasLinkPath))
                return Stop(kStep_Ambiguous, mPos, "two extended records for one member");
            // A global record stays with the member after it, so that a
            // reader of plain headers only does not get that member.
            mPos = end;
            continue;
        }
        if (!IsMemberType(type))
            return Stop(kStep_Unsupported, mPos);
        // Another tool would step over the data by the record's size.
        if (pax.mHasSize && pax.mSize != size)
            return Stop(kStep_Unsupported, mPos);
        const std::string ownPath = header.GetFilePath();
        const std::string ownLink = header.GetLinkName();
        outMember.mPath = pax.mHasPath ? pax.mPath : hasLongPath ? longPath : ownPath;
        outMember.mLinkPath = pax.mHasLinkPath ? pax.mLinkPath : hasLongLink ? longLink : ownLink;
        if (outMember.mPath.empty())
            return Stop(kStep_Damaged, mPos);
        tKind kind = KindOf(type);
        // A file header whose path, the one it really has, ends in '/' is a
        // folder to GNU tar and the console, and one of the oldest form (type
        // NUL) to tarfile too; of type '0' tarfile reads an empty file of that
        // name, which holds nothing and moves no member. The console writes
        // its folders so. Only without data: readers differ on whether it has
        // any.
        if (kind == kKind_File && outMember.mPath.back() == '/') {
            if (type != '\0' && type != '0')
                return Stop(kStep_Ambiguous, mPos,
                            "a path that ends in '/' for a member that is no folder: " + outMember.mPath);
            if (size != 0)
                return Stop(kStep_Ambiguous, mPos, "a folder with data");
            kind = kKind_Folder;
        }
        // Tar readers differ on whether these carry data, so on where the
        // next header starts.
        if (kind != kKind_File && size != 0)
            return Stop(kStep_Ambiguous, mPos, "a folder, link, device or fifo with data");
        std::string fault = PathFault(outMember.mPath, kind == kKind_Folder);
        if (fault.empty() && (kind == kKind_HardLink || kind == kKind_SymLink))
            fault = outMember.mLinkPath.empty() ? "a link to nothing" : PathFault(outMember.mLinkPath, false);
        else if (fault.empty() && outMember.mLinkPath.find('\0') != std::string::npos)
            fault = "a NUL byte in a path";
        if (!fault.empty())
            return Stop(kStep_Ambiguous, mPos, fault);

        outMember.mStart = start;
        outMember.mHeaderAt = mPos;
        outMember.mSize = static_cast<unsigned long>(size);
        outMember.mType = type;
        outMember.mKind = kind;
        outMember.mFolder = kind == kKind_Folder;
        outMember.mMode = modeForm == kNumber_Octal ? long(mode & 07777) : -1;
        outMember.mMTime = mtimeForm == kNumber_Octal ? static_cast<long long>(mtime) : -1;
        outMember.mPlain = start == mPos;
        outMember.mConsoleForm =
            outMember.mPlain && ustar && (type == '0' || type == '5') && sizeForm == kNumber_Octal &&
            IsZero(block + CKOBHeader::kLinkNameOffset, CKOBHeader::kLinkNameWidth) &&
            IsClean(block, CKOBHeader::kNameOffset, CKOBHeader::kMaxFilePath) &&
            IsClean(block, CKOBHeader::kPrefixOffset, kPrefixWidth) && IsZero(block + kPadOffset, kBlock - kPadOffset);
        mPos = end;
        mAfterWholeMember = size % kBlock == 0;
        return kStep_Member;
    }
}

bool CKOBArchiveWalk::All(std::vector<stMember>& outMembers)
{
    outMembers.clear();
    stMember member;
    tStep step;
    while ((step = Next(member)) == kStep_Member)
        outMembers.push_back(member);
    return step == kStep_End;
}

std::string CKOBArchiveWalk::Why() const
{
    const std::string at = std::to_string(mPos);
    switch (mLast) {
    case kStep_Damaged:
        return "a damaged block at byte " + at;
    case kStep_CutShort:
        return mPos == 0 ? std::string("the file holds no archive") : "the file ends inside the member at byte " + at;
    case kStep_Unsupported:
        return "a member of a kind that can not be read at byte " + at;
    case kStep_Ambiguous:
        return "tar readers differ at byte " + at + ": " + mWhy;
    case kStep_ReadError:
        return "a read error at byte " + at;
    default:
        return std::string();
    }
}

bool CKOBArchiveWalk::SplitProjectPath(const std::string& inPath, stKOBProjectPath& outPath)
{
    outPath = stKOBProjectPath();
    std::string path = inPath;
    if (!path.empty() && path.front() == '/') {
        outPath.mLead = "/";
        path.erase(0, 1);
    }
    const std::string stripped = NKXUtils::StripCascadePrefix(path);
    if (stripped.size() != path.size()) {
        outPath.mCascade = path.substr(0, path.size() - stripped.size());
        path = stripped;
    }
    if (!path.empty() && path.back() == '/') {
        outPath.mTrailingSlash = true;
        path.pop_back();
    }
    const std::vector<std::string> parts = SplitParts(path);
    if (parts.size() < 3 || !std::all_of(parts.begin(), parts.end(), IsPlainPart))
        return false;
    const bool console = std::any_of(std::begin(NKXUtils::kMixerDirNames), std::end(NKXUtils::kMixerDirNames),
                                     [&](const char* inName) { return parts[0] == inName; });
    if (!console || parts[1].size() != NKXUtils::kBankDirStrSize ||
        parts[1].compare(0, std::strlen(NKXUtils::kBankDirBaseStr), NKXUtils::kBankDirBaseStr) != 0)
        return false;
    outPath.mConsole = parts[0];
    outPath.mBank = parts[1];
    outPath.mProject = parts[2];
    for (size_t i = 3; i < parts.size(); ++i)
        outPath.mItem += (i > 3 ? "/" : "") + parts[i];
    return true;
}

bool CKOBArchiveWalk::ProjectOf(const std::vector<stMember>& inMembers, stKOBProjectPath& outFirst, std::string& outWhy)
{
    if (inMembers.empty()) {
        outWhy = "it holds no project";
        return false;
    }
    stKOBProjectPath path;
    for (size_t i = 0; i < inMembers.size(); ++i) {
        // A file where the project's folder would be lies in the bank folder.
        if (!SplitProjectPath(inMembers[i].mPath, path) || (path.mItem.empty() && !inMembers[i].mFolder)) {
            outWhy = "a member lies outside a project: " + inMembers[i].mPath;
            return false;
        }
        if (i == 0)
            outFirst = path;
        else if (!path.SameProject(outFirst)) {
            outWhy = "a member lies outside the project: " + inMembers[i].mPath;
            return false;
        }
    }
    return true;
}
