#pragma once

#include <string>

// Base of the errors the RIFF and firmware image readers throw by value.
class CBaseError
{
public:
    virtual ~CBaseError() = default;

    // Replaces the string's contents with the error's text.
    virtual void GetErrorString(std::string& outText) const { outText = "Unexpected error occurred!"; }
};
