#include "WStringChunk.h"

#include "RIFFBase.h"
#include "RIFFVisitor.h"

#include <vector>

CWStringChunk::CWStringChunk(uint32_t inTag, std::wstring& outText, int inLength)
    : CRIFFChunk(inTag)
    , mText(outText)
    , mLength(inLength)
{
}

void CWStringChunk::ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize)
{
    std::vector<uint8_t> bytes(inSize);
    const uint32_t count = inVisitor.GetRIFF().ReadChunkData(inSize, bytes.data());

    std::wstring text;
    text.reserve(count / 2);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        const uint16_t unit = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(static_cast<wchar_t>(unit));
    }
    mText = text;
}
