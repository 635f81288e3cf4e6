/*
 * Stores one card-listing entry: its path, folder flag, and date and size kept as text.
 */
#include "ProjectEntryInfo.h"

CProjectEntryInfo::CProjectEntryInfo(const std::string& inPath, bool inDirectory, const std::string& inDate,
                                     const std::string& inSize)
    : mPath(inPath)
    , mDirectory(inDirectory)
    , mDate(inDate)
    , mSize(inSize)
{
}
