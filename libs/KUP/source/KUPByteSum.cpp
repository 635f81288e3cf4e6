#include "KUPByteSum.h"

#include <type_traits>

namespace {

// Bytes per inner loop: a fixed count, a multiple of every vector width, and
// few enough that the loop's partial sum fits 16 bits (256 bytes give -32768
// to 32512), so that the vectoriser widens each byte only to 16 bits.
constexpr uint64_t kLane = 256;

// One byte, unmasked in place when tByte is writable, as a signed value.
template <class tByte>
int32_t Take(tByte& ioByte, uint8_t inMask)
{
    const uint8_t plain = static_cast<uint8_t>(ioByte ^ inMask);
    if constexpr (!std::is_const<tByte>::value)
        ioByte = plain;
    return static_cast<int8_t>(plain);
}

// inLength is at most a run: 64 KiB of values of at most 128 in size fit in a
// 32-bit sum.
template <class tByte>
int32_t SumRun(tByte* ioBytes, uint64_t inLength, uint8_t inMask)
{
    int32_t sum = 0;
    uint64_t i = 0;
    for (; inLength - i >= kLane; i += kLane) {
        tByte* lane = ioBytes + i;
        int16_t part = 0;
        for (uint64_t j = 0; j < kLane; ++j)
            part = static_cast<int16_t>(part + Take(lane[j], inMask));
        sum += part;
    }
    for (; i < inLength; ++i)
        sum += Take(ioBytes[i], inMask);
    return sum;
}

template <class tByte>
uint32_t SumRuns(tByte* ioBytes, uint64_t inLength, uint8_t inMask)
{
    uint32_t sum = 0;
    CKUPByteSum::ForEachRun(inLength, [&](uint64_t inStart, uint64_t inRun) {
        sum += static_cast<uint32_t>(SumRun(ioBytes + inStart, inRun, inMask));
        return true;
    });
    return sum;
}

} // namespace

uint32_t CKUPByteSum::Sum(const uint8_t* inBytes, uint64_t inLength)
{
    return SumRuns(inBytes, inLength, 0);
}

uint32_t CKUPByteSum::UnmaskAndSum(uint8_t* ioBytes, uint64_t inLength, uint8_t inMask)
{
    return SumRuns(ioBytes, inLength, inMask);
}
