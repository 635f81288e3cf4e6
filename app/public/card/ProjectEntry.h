#pragma once

#include "ProjectEntryInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Collects the console's listing of a project folder and its sub-folders:
// the XML fragments of one directory request, then the entries they name.
// The project's own top-level ".prj" files are kept aside and appended last,
// so that a restore finds the project's contents before its project file.
class CProjectEntry
{
public:
    // What a console's listing may not exceed: past these a listing costs
    // more memory and time than any card's project can need.
    static constexpr size_t kMaxListingBytes = 4u << 20; // one request's listing
    static constexpr size_t kMaxPathLength = 255;        // a card path, as a request carries it
    static constexpr int kMaxEntries = 65536;            // one project's files and folders

    enum tLimit : int { kLimit_None = 0, kLimit_ListingSize, kLimit_PathLength, kLimit_EntryCount };

    CProjectEntry();

    // Appends one fragment of the current listing; nothing once the listing
    // would exceed kMaxListingBytes.
    void AddString(const std::string& inFragment);
    // Forgets the fragments of the current listing.
    void CleanString();
    // Forgets the fragments, the entries, the project files kept aside and
    // an exceeded limit: a new project starts from nothing.
    void Clear();
    void SetRootPath(const std::string& inPath);
    const std::string& GetRootPath() const { return mRootPath; }

    // Parses the collected listing and adds the entries it names. False,
    // adding nothing, when the listing opens an enclosing element that it
    // never closes: a lost last fragment leaves no gap in the counters.
    // Declarations, comments and processing instructions are not that
    // element, and whatever follows its close is ignored. Entries stop at
    // the first path or count over its limit.
    bool XMLCompleted();
    // The first limit a listing of this project went over, or kLimit_None.
    tLimit GetExceededLimit() const { return mExceeded; }
    void AddEntry(const std::string& inPath, bool inDirectory, const std::string& inDate, const std::string& inSize);
    // Appends the project files kept aside (none when the listing had none).
    void PushProjectEntry();

    int NumOfEntry() const;
    // "Invalid" beyond the entries.
    std::string GetNthPathName(int inIndex) const;
    // inIndex must be below NumOfEntry.
    bool IsDirectory(int inIndex) const;
    // The listed size plus the member's 512-byte header; 0 beyond the entries.
    uint64_t GetNthTransferSize(int inIndex) const;

    const std::vector<CProjectEntryInfo>& GetEntries() const { return mEntries; }
    const std::string& GetXMLText() const { return mXMLText; }

private:
    bool IsTopLevelProjectFile(const std::string& inPath) const;

    std::vector<CProjectEntryInfo> mEntries;
    std::string mXMLText;
    std::string mRootPath;
    std::vector<CProjectEntryInfo> mProjectFiles;
    tLimit mExceeded = kLimit_None;
};
