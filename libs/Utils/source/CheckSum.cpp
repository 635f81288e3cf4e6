/*
 * Keeps a running 32-bit byte sum that wraps silently, so Update and Repeat may be called in any
 * order, and data may be split anywhere, with the same result.
 */
#include "CheckSum.h"

CCheckSum::CCheckSum() : mCheckSum(0)
{
}

void CCheckSum::Update(const void* inData, uint32_t inLength)
{
    if (inData == nullptr)
        return;
    const auto* bytes = static_cast<const uint8_t*>(inData);
    uint32_t sum = mCheckSum;
    for (uint32_t i = 0; i < inLength; ++i)
        sum += bytes[i];
    mCheckSum = sum;
}

void CCheckSum::Repeat(uint8_t inByte, uint32_t inCount)
{
    // Unsigned arithmetic wraps exactly like adding the byte inCount times.
    mCheckSum += static_cast<uint32_t>(inByte) * inCount;
}

uint32_t CCheckSum::GetCheckSum() const
{
    return mCheckSum;
}
