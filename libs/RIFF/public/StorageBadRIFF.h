/*
 * Error for a file whose chunk structure or sizes cannot be read as RIFF.
 */
#pragma once

#include "BaseError.h"

class CStorageBadRIFF : public CBaseError
{
public:
    void GetErrorString(std::string& outText) const override
    {
        outText = "Storage";
        outText += ": RIFF File has illegal format";
    }
};
