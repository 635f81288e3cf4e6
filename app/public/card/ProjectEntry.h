#pragma once

#include "ProjectEntryInfo.h"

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
    CProjectEntry();

    // Appends one fragment of the current listing.
    void AddString(const std::string& inFragment);
    // Forgets the fragments of the current listing.
    void CleanString();
    // Forgets the fragments, the entries and the project files kept aside:
    // a new project starts from nothing.
    void Clear();
    void SetRootPath(const std::string& inPath);
    const std::string& GetRootPath() const { return mRootPath; }

    // Parses the collected listing and adds the entries it names. False,
    // adding nothing, when the listing opens an enclosing element that it
    // never closes: a lost last fragment leaves no gap in the counters.
    bool XMLCompleted();
    void AddEntry(const std::string& inPath, bool inDirectory, const std::string& inDate,
                  const std::string& inSize);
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
};
