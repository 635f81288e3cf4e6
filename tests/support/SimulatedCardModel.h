#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NKDATest {

typedef std::vector<uint8_t> tBytes;

// A date as the card keeps it: a project entry carries it as six bytes, a
// listing as "yyyy/mm/dd hh:mm:ss", an archive member as seconds since 1970
// (taken as UTC, so no time zone of the machine enters a test).
struct stCardDate {
    int mYear = 2007;
    int mMonth = 3;
    int mDay = 5;
    int mHour = 9;
    int mMinute = 7;
    int mSecond = 0;

    stCardDate() = default;
    stCardDate(int inYear, int inMonth, int inDay, int inHour, int inMinute, int inSecond)
        : mYear(inYear)
        , mMonth(inMonth)
        , mDay(inDay)
        , mHour(inHour)
        , mMinute(inMinute)
        , mSecond(inSecond)
    {
    }

    int64_t ToEpoch() const;
    static stCardDate FromEpoch(int64_t inSeconds);
    std::string ListingText() const;
    bool operator==(const stCardDate& inOther) const;
    bool operator!=(const stCardDate& inOther) const { return !(*this == inOther); }
};

// A file or folder inside a project, named by its path below the project
// folder ("memo.txt", "Audio", "Audio/Take 1.wav").
struct stCardItem {
    std::string mPath;
    bool mFolder = false;
    tBytes mData;
    stCardDate mDate;

    std::string Name() const;   // the last part of the path
    std::string Parent() const; // the folder it is in; empty at the top
};

// One project folder of the card's bank. Its items stand in the order the
// console lists them; a folder's contents follow in the same order.
struct stCardProject {
    std::string mName;
    stCardDate mDate;
    bool mProtected = false;
    std::vector<stCardItem> mItems;

    stCardItem* Find(const std::string& inPath);
    const stCardItem* Find(const std::string& inPath) const;
    // Both replace an item of the same path and make missing parent folders.
    stCardProject& AddFile(const std::string& inPath, const tBytes& inData, const stCardDate& inDate = stCardDate());
    stCardProject& AddTextFile(const std::string& inPath, const std::string& inText,
                               const stCardDate& inDate = stCardDate());
    stCardProject& AddFolder(const std::string& inPath, const stCardDate& inDate = stCardDate());
    // Removes the item and, for a folder, everything in it.
    bool Remove(const std::string& inPath);
    // The items directly in a folder ("" for the project folder), in order.
    std::vector<const stCardItem*> Children(const std::string& inFolder) const;
};

// What a card in a simulated console holds. Tests set it up, hand it to the
// card service and read it back to see what the host changed.
class CSimulatedCardModel
{
public:
    // The card itself, as the card information replies give it.
    bool mPresent = true;
    int64_t mReportedCount =
        -1; // when 0 or more, the project count told instead of the real one (above 10000: no card)
    uint32_t mTotalSize = 1024u * 1024u * 1024u;
    uint32_t mUsedSize = 4u * 1024u * 1024u;
    uint32_t mFreeSize = 1020u * 1024u * 1024u;
    uint8_t mFileSystemByte = 0x06;
    std::string mLabel = "KX CARD"; // at most 12 characters are sent
    uint32_t mSerial = 0x12345678;
    uint32_t mClusterSize = 32768;
    std::string mModelName = "KX-1600"; // at most 64 characters are sent
    uint8_t mLockCount = 0;

    std::vector<stCardProject> mProjects; // in entry order
    std::string mCurrentProject;

    stCardProject& AddProject(const std::string& inName, const stCardDate& inDate = stCardDate(),
                              bool inProtected = false);
    // A project as a console saves it: "<name>.prj" first, "memo.txt", and a
    // folder "Audio" with two takes, every file with its own contents.
    stCardProject& AddTypicalProject(const std::string& inName, const stCardDate& inDate = stCardDate());
    stCardProject* FindProject(const std::string& inName);
    const stCardProject* FindProject(const std::string& inName) const;
    bool RemoveProject(const std::string& inName);

    // inSize bytes that differ from file to file (by inSeed) and run through
    // all 256 values, so that packing faults show.
    static tBytes PatternBytes(size_t inSize, uint32_t inSeed);
};

} // namespace NKDATest
