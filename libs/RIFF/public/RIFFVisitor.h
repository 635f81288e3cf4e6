#pragma once

#include "Visitor.h"

class CRIFFBase;
class CRIFFChunk;

// Walks a RIFF file and the descriptions of its chunks together.
class CRIFFVisitor : public CVisitor
{
public:
    explicit CRIFFVisitor(CRIFFBase& inRIFF) : mRIFF(inRIFF) {}

    virtual void Visit(CRIFFChunk& inChunk) = 0;

    CRIFFBase& GetRIFF() const { return mRIFF; }

protected:
    CRIFFBase& mRIFF;
};
