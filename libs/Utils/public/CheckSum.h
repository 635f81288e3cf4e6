#pragma once

#include <cstdint>

// 32-bit sum of bytes, wrapping modulo 2^32.
class CCheckSum
{
public:
    CCheckSum();

    // A null data pointer adds nothing.
    void Update(const void* inData, uint32_t inLength);
    // Adds inByte inCount times.
    void Repeat(uint8_t inByte, uint32_t inCount);

    uint32_t GetCheckSum() const;

private:
    uint32_t mCheckSum;
};
