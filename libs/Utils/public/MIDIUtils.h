#pragma once

#include <cstdint>

// Carries 8-bit data and integers through the 7-bit payload of
// system-exclusive messages.
//
// Packed data: every group of up to 7 bytes becomes a header byte holding
// their bit 7 (first byte at bit 6) followed by the bytes with bit 7 cleared.
// Packed integers are left-aligned in 7-bit bytes, most significant first.
class CMIDIUtils
{
public:
    // Bytes written; 0 when a pointer is null or inLength is 0 or less. The
    // output must hold BytesNeededToPack8BitData(inLength) bytes.
    static int Convert8BitTo7Bit(const uint8_t* inData, uint8_t* outData, int inLength);
    // Bytes written; 0 when a pointer is null or inLength is below 2. The
    // output must hold BytesNeededToUnpack7BitData(inLength) bytes.
    static int Convert7BitTo8Bit(const uint8_t* inData, uint8_t* outData, int inLength);

    // Forms for lengths that come from a console: -1, with nothing written,
    // when the result would not fit in inCapacity bytes.
    static int Convert8BitTo7Bit(const uint8_t* inData, uint8_t* outData, int inLength, int inCapacity);
    static int Convert7BitTo8Bit(const uint8_t* inData, uint8_t* outData, int inLength, int inCapacity);

    // n + ceil(n / 7); 0 for n of 0 or less.
    static int BytesNeededToPack8BitData(int inLength);
    // The bytes that unpacking inLength packed bytes yields; a trailing
    // header byte without data adds nothing.
    static int BytesNeededToUnpack7BitData(int inLength);

    // Writes 3 bytes and returns 3.
    static int PackUint16(uint16_t inValue, uint8_t* outData);
    // Writes 5 bytes and returns 5.
    static int PackUint32(uint32_t inValue, uint8_t* outData);
    // Reads the 5 bytes that PackUint32 writes.
    static uint32_t UnpackUint32(const uint8_t* inData);
};
