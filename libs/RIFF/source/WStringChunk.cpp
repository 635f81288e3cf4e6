#include "WStringChunk.h"

#include "RIFFBase.h"
#include "RIFFVisitor.h"

#include <algorithm>

CWStringChunk::CWStringChunk(uint32_t inTag, std::wstring& outText, int inLength)
    : CRIFFChunk(inTag)
    , mText(outText)
    , mLength(inLength)
{
}

void CWStringChunk::ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize)
{
    CRIFFBase& riff = inVisitor.GetRIFF();
    // Never more than the chunk holds in the file, read in pieces up to the
    // first zero unit: the text is the only allocation, and a long leaf
    // whose text ends early is not read to its end.
    const uint64_t available = riff.GetLimit() > riff.GetPosition() ? riff.GetLimit() - riff.GetPosition() : 0;
    const uint64_t size = std::min<uint64_t>(inSize, available);
    std::wstring text;
    text.reserve(static_cast<size_t>(size / 2));
    uint8_t piece[64 * 1024];
    uint64_t left = size & ~uint64_t(1); // an odd last byte is no unit
    while (left > 0) {
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof(piece)));
        const uint32_t count = riff.ReadChunkData(wanted, piece) & ~uint32_t(1);
        if (count == 0)
            break;
        left -= count;
        for (uint32_t i = 0; i < count; i += 2) {
            const uint16_t unit = static_cast<uint16_t>(piece[i] | piece[i + 1] << 8);
            if (unit == 0) {
                mText.swap(text);
                return;
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        if (count < wanted)
            break;
    }
    mText.swap(text);
}
