#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Small functions shared by the console services.
namespace NKXUtils {

// The console's folder on its card, one per model.
extern const char* const kMixerDirNames[2];
extern const char* const kMasterPrefix;
extern const char* const kSlavePrefix;
extern const char* const kBankDirBaseStr;
// "bank" and its three digits.
constexpr unsigned kBankDirStrSize = 7;

// XOR of the bytes, masked to 7 bits. Callers pass bytes 1 to len-3 of a
// frame.
uint8_t XORChecksum(const uint8_t* inBytes, unsigned inLength);

// True for a miscellaneous message (group 21, sub-group 01) with the given
// command, device byte 7F or inDevice, a length within [inMinLength,
// inMaxLength] and a valid masked checksum. Byte 0 is not tested: inputs
// deliver only messages that begin with F0.
bool IsMiscMessage(const uint8_t* inBytes, unsigned inLength, uint8_t inDevice, uint8_t inCommand, unsigned inMinLength,
                   unsigned inMaxLength);

// True when the path names one of the consoles' card folders anywhere.
bool IsValidKOBPath(const std::string& inPath);

// The path after a leading "Master/" or "Slave/" (at the start or after one
// leading '/'), or the path unchanged.
std::string StripCascadePrefix(const std::string& inPath);

// The project name in a card path: from the character after "bankNNN/" up to
// the next '/' or the end. Empty without "bank" or when the path ends before
// the name; the name's position goes to outPosition when one is given.
std::string ProjectNameFromKOBPath(const std::string& inPath, unsigned* outPosition = nullptr);

// Removes every trailing blank (U+0020).
void TrimSpacesFromEnd(QString& ioText);

} // namespace NKXUtils
