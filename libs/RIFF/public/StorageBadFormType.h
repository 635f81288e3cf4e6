/*
 * Error for a RIFF form type that is missing or not the one asked for.
 */
#pragma once

#include "BaseError.h"

class CStorageBadFormType : public CBaseError
{
public:
    void GetErrorString(std::string& outText) const override
    {
        outText = "Storage";
        outText += ": RIFF File has incorrect form type";
    }
};
