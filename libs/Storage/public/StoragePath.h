#pragma once

#include <string>

// A path on a storage medium, held as wide text.
class CStoragePath
{
public:
    CStoragePath() = default;
    CStoragePath(const std::wstring& inPath) : mPath(inPath) {}
    CStoragePath(const wchar_t* inPath) : mPath(inPath) {}

    const std::wstring& GetPath() const { return mPath; }

private:
    std::wstring mPath;
};
