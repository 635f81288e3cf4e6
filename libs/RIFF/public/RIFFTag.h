#pragma once

#include <cstdint>

// A chunk tag: four ASCII characters in file order read as one little-endian
// word, so RIFFTag("RIFF") equals the first four bytes of a RIFF file.
constexpr uint32_t RIFFTag(const char (&inText)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(inText[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(inText[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(inText[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(inText[3])) << 24;
}
