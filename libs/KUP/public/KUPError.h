#pragma once

#include "BaseError.h"

// A firmware image that breaks the format's rules.
class CKUPError : public CBaseError
{
public:
    void GetErrorString(std::string& outText) const override
    {
        outText = "KUP";
        outText += Reason();
    }

protected:
    virtual const char* Reason() const { return ": Unexpected error occurred!"; }
};
