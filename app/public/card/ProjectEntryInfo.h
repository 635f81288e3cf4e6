#pragma once

#include <string>

// One file or folder of a project on the card, as the console lists it.
class CProjectEntryInfo
{
public:
    CProjectEntryInfo(const std::string& inPath, bool inDirectory, const std::string& inDate,
                      const std::string& inSize);

    const std::string& GetPath() const { return mPath; }
    bool IsDirectory() const { return mDirectory; }
    const std::string& GetDate() const { return mDate; }
    const std::string& GetSize() const { return mSize; }

private:
    std::string mPath;
    bool mDirectory;
    // Kept as listed; only the size is ever read, as a decimal number.
    std::string mDate;
    std::string mSize;
};
