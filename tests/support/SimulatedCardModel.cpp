/*
 * Holds the simulated card's contents as plain values: projects with flat lists of items named by
 * '/'-separated paths, and dates that convert to and from seconds since the epoch through a
 * March-based day count. Adding a file or folder first creates its missing parent folders.
 * Removing a path also takes everything under it. PatternBytes gives repeatable file contents from
 * a seed.
 */
#include "SimulatedCardModel.h"

#include <algorithm>
#include <cstdio>

namespace NKDATest {

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t inYear, unsigned inMonth, unsigned inDay)
{
    // Counts years from March, so a leap day is the last day of its year and months 1 and 2 belong
    // to the year before. For the epoch's own day: yearOfEra 369 in era 4, dayOfYear (153 × 10 +
    // 2) / 5 = 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
    inYear -= inMonth <= 2 ? 1 : 0;
    // Rounds toward minus infinity for negative years, so every era spans 400 years, or 146097
    // days.
    const int64_t era = (inYear >= 0 ? inYear : inYear - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(inYear - era * 400);
    const unsigned dayOfYear = (153 * (inMonth + (inMonth > 2 ? -3 : 9)) + 2) / 5 + inDay - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool IsInside(const std::string& inPath, const std::string& inFolder)
{
    return inPath.size() > inFolder.size() && inPath.compare(0, inFolder.size(), inFolder) == 0 &&
           inPath[inFolder.size()] == '/';
}

} // namespace

int64_t stCardDate::ToEpoch() const
{
    const int64_t days = DaysFromCivil(mYear, static_cast<unsigned>(mMonth), static_cast<unsigned>(mDay));
    // No time zone offset is applied and fields are not range-checked, so mHour 25 simply adds
    // 90000 seconds to the day's start.
    return days * 86400 + mHour * 3600 + mMinute * 60 + mSecond;
}

stCardDate stCardDate::FromEpoch(int64_t inSeconds)
{
    int64_t days = inSeconds / 86400;
    int64_t rest = inSeconds % 86400;
    // Floors the division for times before the epoch: −1 second gives days −1 and rest 86399, that
    // is 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The inverse of DaysFromCivil.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the era's leap days before dividing by 365; yearOfEra runs from 0 to 399 and
    // dayOfYear counts from March 1.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;

    stCardDate date;
    date.mDay = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // monthIndex 0 is March, so 10 and 11 are January and February, whose year is raised by one
    // below.
    date.mMonth = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    date.mYear = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (date.mMonth <= 2 ? 1 : 0));
    date.mHour = static_cast<int>(rest / 3600);
    date.mMinute = static_cast<int>(rest / 60 % 60);
    date.mSecond = static_cast<int>(rest % 60);
    return date;
}

std::string stCardDate::ListingText() const
{
    char text[32];
    // Fixed-width, zero-padded fields; snprintf cuts anything past 31 characters.
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d", mYear, mMonth, mDay, mHour, mMinute, mSecond);
    return text;
}

bool stCardDate::operator==(const stCardDate& inOther) const
{
    return mYear == inOther.mYear && mMonth == inOther.mMonth && mDay == inOther.mDay && mHour == inOther.mHour &&
           mMinute == inOther.mMinute && mSecond == inOther.mSecond;
}

std::string stCardItem::Name() const
{
    const size_t slash = mPath.rfind('/');
    return slash == std::string::npos ? mPath : mPath.substr(slash + 1);
}

std::string stCardItem::Parent() const
{
    // A path without '/' has an empty parent, which marks a top-level item.
    const size_t slash = mPath.rfind('/');
    return slash == std::string::npos ? std::string() : mPath.substr(0, slash);
}

stCardItem* stCardProject::Find(const std::string& inPath)
{
    for (stCardItem& item : mItems) {
        if (item.mPath == inPath)
            return &item;
    }
    return nullptr;
}

const stCardItem* stCardProject::Find(const std::string& inPath) const
{
    // Shares the search with the non-const Find and hands the result back as const.
    return const_cast<stCardProject*>(this)->Find(inPath);
}

stCardProject& stCardProject::AddFile(const std::string& inPath, const tBytes& inData, const stCardDate& inDate)
{
    stCardItem item;
    item.mPath = inPath;
    item.mData = inData;
    item.mDate = inDate;
    // Makes each missing folder up the path, dated like the file. The file then replaces an item
    // with the same path in place, a folder included, or is appended.
    if (!item.Parent().empty())
        AddFolder(item.Parent(), inDate);
    if (stCardItem* existing = Find(inPath))
        *existing = item;
    else
        mItems.push_back(item);
    return *this;
}

stCardProject& stCardProject::AddTextFile(const std::string& inPath, const std::string& inText,
                                          const stCardDate& inDate)
{
    return AddFile(inPath, tBytes(inText.begin(), inText.end()), inDate);
}

stCardProject& stCardProject::AddFolder(const std::string& inPath, const stCardDate& inDate)
{
    if (stCardItem* existing = Find(inPath)) {
        // A file at that path becomes a folder and loses its data but keeps its date; an existing
        // folder is left as it is, date included.
        if (!existing->mFolder) {
            existing->mFolder = true;
            existing->mData.clear();
        }
        return *this;
    }
    stCardItem item;
    item.mPath = inPath;
    item.mFolder = true;
    item.mDate = inDate;
    if (!item.Parent().empty())
        AddFolder(item.Parent(), inDate);
    mItems.push_back(item);
    return *this;
}

bool stCardProject::Remove(const std::string& inPath)
{
    const size_t before = mItems.size();
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [&inPath](const stCardItem& item) {
                                    // IsInside needs a '/' right after the folder's path, so
                                    // removing "Audio" also takes "Audio/Take 1.wav" but not
                                    // "Audio2".
                                    return item.mPath == inPath || IsInside(item.mPath, inPath);
                                }),
                 mItems.end());
    return mItems.size() != before;
}

std::vector<const stCardItem*> stCardProject::Children(const std::string& inFolder) const
{
    std::vector<const stCardItem*> children;
    for (const stCardItem& item : mItems) {
        // Direct children only, in list order; "" gives the top-level items.
        if (item.Parent() == inFolder)
            children.push_back(&item);
    }
    return children;
}

stCardProject& CSimulatedCardModel::AddProject(const std::string& inName, const stCardDate& inDate, bool inProtected)
{
    // A project with that name is reset in place to an empty one, losing its items; otherwise a
    // new project is appended.
    stCardProject* project = FindProject(inName);
    if (project) {
        *project = stCardProject();
    } else {
        mProjects.emplace_back();
        project = &mProjects.back();
    }
    project->mName = inName;
    project->mDate = inDate;
    project->mProtected = inProtected;
    return *project;
}

stCardProject& CSimulatedCardModel::AddTypicalProject(const std::string& inName, const stCardDate& inDate)
{
    stCardProject& project = AddProject(inName, inDate);
    // The seed grows by 16 with each project in the model and each .wav adds 1 or 2, so projects
    // added in turn get different bytes. A name added again leaves the count, and so the seed,
    // unchanged.
    const uint32_t seed = static_cast<uint32_t>(mProjects.size()) * 16u;
    project.AddFile(inName + ".prj", PatternBytes(1234, seed), inDate);
    project.AddTextFile("memo.txt", "Memo of " + inName + "\n", inDate);
    project.AddFolder("Audio", inDate);
    project.AddFile("Audio/Take 1.wav", PatternBytes(1000, seed + 1), inDate);
    project.AddFile("Audio/Take 2.wav", PatternBytes(600, seed + 2), inDate);
    return project;
}

stCardProject* CSimulatedCardModel::FindProject(const std::string& inName)
{
    for (stCardProject& project : mProjects) {
        if (project.mName == inName)
            return &project;
    }
    return nullptr;
}

const stCardProject* CSimulatedCardModel::FindProject(const std::string& inName) const
{
    return const_cast<CSimulatedCardModel*>(this)->FindProject(inName);
}

bool CSimulatedCardModel::RemoveProject(const std::string& inName)
{
    const size_t before = mProjects.size();
    mProjects.erase(std::remove_if(mProjects.begin(), mProjects.end(),
                                   [&inName](const stCardProject& project) { return project.mName == inName; }),
                    mProjects.end());
    return mProjects.size() != before;
}

tBytes CSimulatedCardModel::PatternBytes(size_t inSize, uint32_t inSeed)
{
    tBytes bytes(inSize);
    // The same size and seed always give the same bytes. Each byte is the state shifted right by
    // 16, plus its index, cut to 8 bits.
    uint32_t state = inSeed * 2654435761u + 1u;
    for (size_t i = 0; i < inSize; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>((state >> 16) + i);
    }
    return bytes;
}

} // namespace NKDATest
