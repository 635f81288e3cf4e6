#pragma once

#include <exception>
#include <string>

// Every failure of reading or rewriting a project archive.
class CStorageKOBFileException : public std::exception
{
public:
    CStorageKOBFileException() = default;
    // inReason: why the archive could not be written, as the system words it.
    explicit CStorageKOBFileException(const std::string& inReason) : mReason(inReason) {}

    const char* what() const noexcept override;
    // Empty when the archive itself was at fault.
    const std::string& Reason() const { return mReason; }

private:
    std::string mReason;
};
