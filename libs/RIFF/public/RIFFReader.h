#pragma once

#include "RIFFVisitor.h"

class CRIFFReader : public CRIFFVisitor
{
public:
    explicit CRIFFReader(CRIFFBase& inRIFF);

    // Reads the sub-chunks of the list just entered into the objects that
    // inList makes for them.
    void Visit(CRIFFChunk& inList) override;
};
