#include "ProjectEntry.h"

#include "KOBHeader.h"
#include "XMLParser.h"

#include <utility>

namespace {

const char* const kInvalid = "Invalid";

bool EndsWith(const std::string& inText, const char* inEnd, std::string::size_type inEndLength)
{
    return inText.size() >= inEndLength && inText.compare(inText.size() - inEndLength, inEndLength, inEnd) == 0;
}

// The listed size as a decimal number; 0 for anything else, also for a
// number too large to be a file on the card.
uint64_t ParseSize(const std::string& inText)
{
    if (inText.empty() || inText.size() > 18)
        return 0;
    uint64_t value = 0;
    for (char c : inText) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// A declaration, comment, processing instruction or document type: markup
// around the listing, never part of it.
bool IsMarkup(const CXMLData& inData)
{
    return inData.mNode && !inData.mName.empty() && (inData.mName[0] == '?' || inData.mName[0] == '!');
}

} // namespace

CProjectEntry::CProjectEntry() = default;

void CProjectEntry::AddString(const std::string& inFragment)
{
    static const std::string kOpen = "<directory>";
    static const std::string kClose = "</directory>";
    if (mExceeded != kLimit_None)
        return;
    // Counted before the blanks below, which are this side's own.
    if (mXMLText.size() + inFragment.size() > kMaxListingBytes) {
        mExceeded = kLimit_ListingSize;
        return;
    }
    const std::string::size_type open = inFragment.find(kOpen);
    const std::string::size_type close = inFragment.find(kClose);
    if (open == std::string::npos && close == std::string::npos) {
        mXMLText += inFragment;
        return;
    }
    std::string fragment = inFragment;
    // The later position first, so that the earlier one stays where it was.
    if (close != std::string::npos && (open == std::string::npos || close > open)) {
        fragment.insert(close, 1, ' ');
        if (open != std::string::npos)
            fragment.insert(open, 1, ' ');
    } else {
        fragment.insert(open, 1, ' ');
        if (close != std::string::npos)
            fragment.insert(close, 1, ' ');
    }
    mXMLText += fragment;
}

void CProjectEntry::CleanString()
{
    mXMLText.clear();
}

void CProjectEntry::Clear()
{
    mXMLText.clear();
    mEntries.clear();
    // A project's files never go into the next project's archive.
    mProjectFiles.clear();
    mExceeded = kLimit_None;
}

void CProjectEntry::SetRootPath(const std::string& inPath)
{
    mRootPath = inPath;
}

bool CProjectEntry::XMLCompleted()
{
    if (mExceeded != kLimit_None)
        return true;
    CXMLParser parser(mXMLText);
    parser.ParseString();
    const unsigned count = parser.GetNumData();
    unsigned first = 0;
    while (first < count && IsMarkup(parser.GetNthData(first)))
        ++first;
    // The listing's element must close; what follows its close is not read.
    unsigned end = count;
    if (first < count) {
        const CXMLData root = parser.GetNthData(first);
        if (root.mNode) {
            const std::string close = "/" + root.mName;
            for (end = first + 1; end < count; ++end) {
                const CXMLData data = parser.GetNthData(end);
                if (data.mNode && data.mName == close)
                    break;
            }
            if (end == count)
                return false;
        }
    }

    std::string prefix;
    std::string name;
    std::string date;
    std::string size;
    bool items = false;
    bool directory = false;
    for (unsigned i = first; i < end; ++i) {
        const CXMLData data = parser.GetNthData(i);
        if (data.mNode) {
            if (!IsMarkup(data))
                directory = data.mName == "directory";
            continue;
        }
        if (!items) {
            // The head describes the listed folder itself.
            if (data.mName == "dir") {
                prefix = data.mValue + "/";
            } else if (data.mName == "name") {
                prefix += data.mValue;
                name = prefix;
                prefix += "/";
            } else if (data.mName == "date") {
                date = data.mValue;
            } else if (data.mName == "size") {
                size = data.mValue;
                if (name == mRootPath)
                    AddEntry(name, true, date, size);
                items = true;
            }
        } else if (data.mName == "name") {
            name = data.mValue;
        } else if (data.mName == "date") {
            date = data.mValue;
        } else if (data.mName == "size") {
            size = data.mValue;
            // Checked before the path is made: every entry repeats the folder.
            if (prefix.size() + name.size() > kMaxPathLength) {
                mExceeded = kLimit_PathLength;
                break;
            }
            if (mEntries.size() + mProjectFiles.size() >= static_cast<size_t>(kMaxEntries)) {
                mExceeded = kLimit_EntryCount;
                break;
            }
            AddEntry(prefix + name, directory, date, size);
        }
    }
    return true;
}

bool CProjectEntry::IsTopLevelProjectFile(const std::string& inPath) const
{
    const std::string::size_type rootLength = mRootPath.size();
    if (inPath.size() <= rootLength + 1 || inPath.compare(0, rootLength, mRootPath) != 0 || inPath[rootLength] != '/' ||
        inPath.find('/', rootLength + 1) != std::string::npos)
        return false;
    const std::string name = inPath.substr(rootLength + 1);
    return name.size() > 4 && (EndsWith(name, ".prj", 4) || EndsWith(name, ".PRJ", 4));
}

void CProjectEntry::AddEntry(const std::string& inPath, bool inDirectory, const std::string& inDate,
                             const std::string& inSize)
{
    // The project's own project files go last, so that a restore has the
    // project's contents in place before the file that names them.
    if (!inDirectory && IsTopLevelProjectFile(inPath))
        mProjectFiles.emplace_back(inPath, inDirectory, inDate, inSize);
    else
        mEntries.emplace_back(inPath, inDirectory, inDate, inSize);
}

void CProjectEntry::PushProjectEntry()
{
    for (CProjectEntryInfo& info : mProjectFiles)
        mEntries.push_back(std::move(info));
    mProjectFiles.clear();
}

int CProjectEntry::NumOfEntry() const
{
    return static_cast<int>(mEntries.size());
}

std::string CProjectEntry::GetNthPathName(int inIndex) const
{
    if (inIndex < 0 || inIndex >= NumOfEntry())
        return kInvalid;
    return mEntries[static_cast<size_t>(inIndex)].GetPath();
}

bool CProjectEntry::IsDirectory(int inIndex) const
{
    if (inIndex < 0 || inIndex >= NumOfEntry())
        return false;
    return mEntries[static_cast<size_t>(inIndex)].IsDirectory();
}

uint64_t CProjectEntry::GetNthTransferSize(int inIndex) const
{
    if (inIndex < 0 || inIndex >= NumOfEntry())
        return 0;
    return ParseSize(mEntries[static_cast<size_t>(inIndex)].GetSize()) + CKOBHeader::kBlockSize;
}
