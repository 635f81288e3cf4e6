#pragma once

#include <exception>

// Every failure of reading or rewriting a project archive.
class CStorageKOBFileException : public std::exception
{
public:
    const char* what() const noexcept override;
};
