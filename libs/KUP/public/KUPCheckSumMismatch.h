/*
 * An error for a block whose stored checksum differs from its data.
 */
#pragma once

#include "KUPError.h"

class CKUPCheckSumMismatch : public CKUPError
{
protected:
    const char* Reason() const override { return ": Check sum mismatch.  File is probably corrupted."; }
};
