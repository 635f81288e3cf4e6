#pragma once

#include <cstdint>

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR),
// run over a firmware image before it is downloaded.
class CCRC16
{
public:
    CCRC16();

    // A null data pointer counts inLength zero bytes, so gaps in an image need
    // no buffer.
    void Update(const void* inData, uint32_t inLength);

    // Counts inCount zero bytes in O(log inCount).
    void UpdateZeros(uint64_t inCount);

    uint16_t GetCRC() const;

private:
    uint16_t mCRC;
};
