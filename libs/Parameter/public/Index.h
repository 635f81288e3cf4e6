#pragma once

#include <cstdint>

// Up to three 16-bit indices into a parameter's value space.
class CIndex
{
public:
    CIndex();
    explicit CIndex(uint16_t inIndex0);
    CIndex(uint16_t inIndex0, uint16_t inIndex1);
    CIndex(uint16_t inIndex0, uint16_t inIndex1, uint16_t inIndex2);
    CIndex(const CIndex&) = default;
    CIndex& operator=(const CIndex&) = default;
    virtual ~CIndex();

    // Who made a change; 0 for a plain index.
    virtual uint8_t GetParmClientID() const;

    uint8_t GetNumIndices() const { return mNumIndices; }
    uint16_t GetIndex(uint8_t inDimension) const;

    // Row-major position against the given extents: the last dimension
    // varies fastest. Both must have the same number of dimensions and every
    // index must lie below its extent.
    int FlatIndex(const CIndex& inExtents) const;

    // Same dimensions and indices; the client id is not compared.
    bool operator==(const CIndex& inOther) const;
    bool operator!=(const CIndex& inOther) const { return !(*this == inOther); }

protected:
    uint16_t mData[3];
    uint8_t mNumIndices;
};
