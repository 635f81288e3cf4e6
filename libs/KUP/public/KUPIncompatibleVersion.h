/*
 * An error for a file whose version fields are not accepted.
 */
#pragma once

#include "KUPError.h"

class CKUPIncompatibleVersion : public CKUPError
{
protected:
    const char* Reason() const override { return ": Incompitable KUP File Version."; }
};
