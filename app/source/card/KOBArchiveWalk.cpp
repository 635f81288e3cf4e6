#include "KOBArchiveWalk.h"

#include "KXUtils.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kBlock = CKOBHeader::kBlockSize;
constexpr unsigned kTypeFlagOffset = 156;
// Extended records hold a path or two; anything larger is not one of ours.
constexpr unsigned long kMaxRecordSize = 1 << 20;

bool IsZero(const char* inBytes, qint64 inLength)
{
    return std::all_of(inBytes, inBytes + inLength, [](char c) { return c == 0; });
}

std::string UpToZero(const std::string& inText)
{
    return inText.substr(0, inText.find('\0'));
}

// The records of a pax extended header: "<length> <key>=<value>\n" each.
// False when they do not parse.
bool ReadPaxRecords(const std::string& inData, std::string& ioPath, std::string& ioLinkPath, bool& outHasSize,
                    unsigned long& outSize)
{
    size_t at = 0;
    while (at < inData.size()) {
        if (inData[at] == '\0')
            return IsZero(inData.data() + at, qint64(inData.size() - at));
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
        if (equals == std::string::npos)
            return false;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path") {
            ioPath = value;
        } else if (key == "linkpath") {
            ioLinkPath = value;
        } else if (key == "size") {
            if (value.empty() || value.size() > 12 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            outHasSize = true;
            outSize = std::stoul(value);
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

bool CKOBArchiveWalk::ReadData(qint64 inAt, unsigned long inSize, std::string& outData)
{
    outData.assign(inSize, '\0');
    if (!mDevice.seek(inAt))
        return false;
    return inSize == 0 || mDevice.read(outData.data(), qint64(inSize)) == qint64(inSize);
}

CKOBArchiveWalk::tStep CKOBArchiveWalk::Stop(tStep inStep, qint64 inAt)
{
    mPos = inAt;
    mLast = inStep;
    mDone = true;
    return inStep;
}

CKOBArchiveWalk::tStep CKOBArchiveWalk::Next(stMember& outMember)
{
    if (mDone)
        return mLast;
    mLast = kStep_Member;
    std::string longPath;
    std::string longLink;
    bool hasPaxSize = false;
    unsigned long paxSize = 0;
    qint64 start = mPos;
    char block[kBlock];
    for (;;) {
        const qint64 got = ReadAt(mPos, block);
        if (got < 0)
            return Stop(kStep_ReadError, mPos);
        const bool records = start != mPos;
        if (got < kBlock) {
            // The file ends here; a part block of zeros is a writer's padding.
            // A record must be followed by its member.
            if (records || !IsZero(block, got))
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
            if (more < kBlock || IsZero(next, kBlock)) {
                mEndMarker = more == kBlock;
                if (more < kBlock && !IsZero(next, more))
                    return Stop(kStep_CutShort, mPos + kBlock);
                return Stop(kStep_End, mPos);
            }
            if (!CKOBHeader(reinterpret_cast<const unsigned char*>(next)).IsLegal())
                return Stop(kStep_Damaged, mPos + kBlock);
            ++mSpareZeroBlocks;
            mPos += kBlock;
            start = mPos;
            continue;
        }
        const CKOBHeader header(reinterpret_cast<const unsigned char*>(block));
        if (!header.IsLegal())
            return Stop(kStep_Damaged, mPos);
        const unsigned long size = header.GetFileSize();
        const qint64 dataAt = mPos + kBlock;
        if (qint64(size) > mFileSize - dataAt)
            return Stop(kStep_CutShort, mPos);
        const qint64 end = dataAt + qint64(CKOBHeader::DataBlocks(size)) * kBlock;
        const char type = block[kTypeFlagOffset];
        switch (type) {
        case 'L':
        case 'K':
        case 'x':
        case 'g': {
            if (size > kMaxRecordSize)
                return Stop(kStep_Unsupported, mPos);
            std::string data;
            if (!ReadData(dataAt, size, data))
                return Stop(kStep_ReadError, dataAt);
            if (type == 'L')
                longPath = UpToZero(data);
            else if (type == 'K')
                longLink = UpToZero(data);
            else if (type == 'x' && !ReadPaxRecords(data, longPath, longLink, hasPaxSize, paxSize))
                return Stop(kStep_Damaged, mPos);
            mPos = end;
            continue;
        }
        case 'S':
        case 'M':
        case 'V':
            return Stop(kStep_Unsupported, mPos);
        default:
            break;
        }
        // Another tool would step over the data by the record's size.
        if (hasPaxSize && paxSize != size)
            return Stop(kStep_Unsupported, mPos);
        const std::string ownPath = header.GetFilePath();
        const std::string ownLink = header.GetLinkName();
        outMember.mPath = longPath.empty() ? ownPath : longPath;
        outMember.mLinkPath = longLink.empty() ? ownLink : longLink;
        outMember.mStart = start;
        outMember.mHeaderAt = mPos;
        outMember.mSize = size;
        outMember.mType = type;
        outMember.mFolder = header.IsFolder() || (!outMember.mPath.empty() && outMember.mPath.back() == '/');
        outMember.mPlain = start == mPos;
        mPos = end;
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
        return "the file ends inside the member at byte " + at;
    case kStep_Unsupported:
        return "a member of a kind that can not be read at byte " + at;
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
