/*
 * Packs 8-bit bytes into groups that fit in 7 bits, unpacks them again, and lays integers out
 * across 7-bit bytes. The converters without a capacity trust the caller's buffer size. The forms
 * that take a capacity check it with the size functions before calling them. So the size functions
 * and the converters must agree on the layout: on packing, up to 7 data bytes follow one header
 * byte; on unpacking, groups are 8 packed bytes.
 */
#include "MIDIUtils.h"

#include <climits>

int CMIDIUtils::Convert8BitTo7Bit(const uint8_t* inData, uint8_t* outData, int inLength)
{
    if (inData == nullptr || outData == nullptr || inLength <= 0)
        return 0;
    uint8_t* out = outData;
    for (int start = 0; start < inLength; start += 7) {
        const int count = (inLength - start < 7) ? (inLength - start) : 7;
        const uint8_t* group = inData + start;
        uint8_t* header = out++;
        uint8_t bits = 0;
        for (int i = 0; i < count; ++i) {
            // Bit 7 of byte i moves to bit 6 - i of the header, so byte 0 lands on bit 6 and byte
            // 6 on bit 0, and the header itself stays below 0x80.
            bits = static_cast<uint8_t>(bits | ((group[i] & 0x80u) >> (i + 1)));
            *out++ = static_cast<uint8_t>(group[i] & 0x7Fu);
        }
        *header = bits;
    }
    return static_cast<int>(out - outData);
}

int CMIDIUtils::Convert7BitTo8Bit(const uint8_t* inData, uint8_t* outData, int inLength)
{
    if (inData == nullptr || outData == nullptr || inLength < 2)
        return 0;
    uint8_t* out = outData;
    for (int start = 0; start < inLength; start += 8) {
        const int count = (inLength - start < 8) ? (inLength - start) : 8;
        const uint8_t* group = inData + start;
        const unsigned header = group[0];
        // Shifting the header left by i brings data byte i's saved top bit back to bit 7. A last
        // group that holds only a header byte writes nothing.
        for (int i = 1; i < count; ++i)
            *out++ = static_cast<uint8_t>(group[i] | ((header << i) & 0x80u));
    }
    return static_cast<int>(out - outData);
}

int CMIDIUtils::Convert8BitTo7Bit(const uint8_t* inData, uint8_t* outData, int inLength, int inCapacity)
{
    if (inData == nullptr || outData == nullptr || inLength <= 0)
        return 0;
    if (BytesNeededToPack8BitData(inLength) > inCapacity)
        return -1;
    return Convert8BitTo7Bit(inData, outData, inLength);
}

int CMIDIUtils::Convert7BitTo8Bit(const uint8_t* inData, uint8_t* outData, int inLength, int inCapacity)
{
    if (inData == nullptr || outData == nullptr || inLength < 2)
        return 0;
    if (BytesNeededToUnpack7BitData(inLength) > inCapacity)
        return -1;
    return Convert7BitTo8Bit(inData, outData, inLength);
}

int CMIDIUtils::BytesNeededToPack8BitData(int inLength)
{
    if (inLength <= 0)
        return 0;
    // Done in 64 bits: the sum exceeds INT_MAX for inputs near it.
    const long long needed = static_cast<long long>(inLength) + (inLength + 6LL) / 7;
    // Capping at INT_MAX makes the capacity check reject such lengths instead of comparing against
    // a wrapped negative size.
    return needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
}

int CMIDIUtils::BytesNeededToUnpack7BitData(int inLength)
{
    if (inLength <= 1)
        return 0;
    const int remainder = inLength % 8;
    // Example: 17 packed bytes are two full groups (14 bytes) plus a remainder of 1, a lone
    // header, so 14. 19 bytes give 14 + 2 = 16.
    return 7 * (inLength / 8) + (remainder >= 2 ? remainder - 1 : 0);
}

int CMIDIUtils::PackUint16(uint16_t inValue, uint8_t* outData)
{
    outData[0] = static_cast<uint8_t>((inValue >> 9) & 0x7Fu);
    outData[1] = static_cast<uint8_t>((inValue >> 2) & 0x7Fu);
    // Example: 0xFFFF gives 0x7F, 0x7F, 0x60, with the low 2 bits at the top of the third byte's 7
    // bits.
    outData[2] = static_cast<uint8_t>((inValue & 0x03u) << 5);
    return 3;
}

int CMIDIUtils::PackUint32(uint32_t inValue, uint8_t* outData)
{
    outData[0] = static_cast<uint8_t>((inValue >> 25) & 0x7Fu);
    outData[1] = static_cast<uint8_t>((inValue >> 18) & 0x7Fu);
    outData[2] = static_cast<uint8_t>((inValue >> 11) & 0x7Fu);
    outData[3] = static_cast<uint8_t>((inValue >> 4) & 0x7Fu);
    // The first four bytes carry the top 28 bits, and the low 4 bits sit at bits 6..3 of the last
    // byte.
    outData[4] = static_cast<uint8_t>((inValue & 0x0Fu) << 3);
    return 5;
}

uint32_t CMIDIUtils::UnpackUint32(const uint8_t* inData)
{
    // This reverses PackUint32; shifting the last byte right by 3 drops its unused bits 2..0.
    return (static_cast<uint32_t>(inData[0]) << 25) | (static_cast<uint32_t>(inData[1]) << 18) |
           (static_cast<uint32_t>(inData[2]) << 11) | (static_cast<uint32_t>(inData[3]) << 4) |
           (static_cast<uint32_t>(inData[4]) >> 3);
}
