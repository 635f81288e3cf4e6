#pragma once

#include "KUPData.h"
#include "KUPImageChunk.h"
#include "KUPVectorChunk.h"

// "body": one "imag" per image.
class CKUPBodyChunk : public CKUPVectorChunk<CKUPImage, CKUPImageChunk>
{
public:
    CKUPBodyChunk(CKUPData& ioData, uint64_t& ioBufferBudget);
};
