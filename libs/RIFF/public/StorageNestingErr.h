/*
 * Error for a chunk stop that has no started chunk to match it.
 */
#pragma once

#include "BaseError.h"

class CStorageNestingErr : public CBaseError
{
public:
    void GetErrorString(std::string& outText) const override
    {
        outText = "Storage";
        outText += ": Illegal chunk nesting level";
    }
};
