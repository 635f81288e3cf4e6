/*
 * Helpers for the console link: a seven-bit XOR checksum, a validator for storage-group misc
 * messages built on it, and string helpers that recognise console paths by their mixer directory
 * names, drop a leading Master or Slave cascade prefix, pull out the project name that follows the
 * bank directory, and trim trailing spaces. The functions hold no state, and IsMiscMessage is the
 * only one that calls another.
 */
#include "KXUtils.h"

#include "KXProtocol.h"

namespace NKXUtils {

const char* const kMixerDirNames[2] = {"KORVID_KX-1600", "KORVID_KX-2400"};
const char* const kMasterPrefix = "Master/";
const char* const kSlavePrefix = "Slave/";
const char* const kBankDirBaseStr = "bank";

// XORs the bytes and keeps the low seven bits, so the result always fits a MIDI data byte; a zero
// length gives 0.
uint8_t XORChecksum(const uint8_t* inBytes, unsigned inLength)
{
    uint8_t sum = 0;
    for (unsigned i = 0; i < inLength; ++i)
        sum ^= inBytes[i];
    return sum & 0x7F;
}

bool IsMiscMessage(const uint8_t* inBytes, unsigned inLength, uint8_t inDevice, uint8_t inCommand, unsigned inMinLength,
                   unsigned inMaxLength)
{
    // Six bytes or fewer are rejected, as are lengths outside the caller's range.
    if (inBytes == nullptr || inLength <= 6 || inLength < inMinLength || inLength > inMaxLength)
        return false;
    if (inBytes[1] != NKXProtocol::kManufacturer ||
        (inBytes[2] != NKXProtocol::kHostDevice && inBytes[2] != inDevice) ||
        inBytes[3] != NKXProtocol::kGroupStorage || inBytes[4] != NKXProtocol::kSubGroupMisc || inBytes[5] != inCommand)
        return false;
    // The checksum covers index 1 through inLength - 3 and is stored at inLength - 2; the last
    // byte is not checked. For 10 bytes, indices 1 to 7 are XORed and compared with index 8.
    return inBytes[inLength - 2] == XORChecksum(inBytes + 1, inLength - 3);
}

bool IsValidKOBPath(const std::string& inPath)
{
    // Either mixer directory name matches anywhere in the path, not only as a whole component.
    for (const char* name : kMixerDirNames) {
        if (inPath.find(name) != std::string::npos)
            return true;
    }
    return false;
}

std::string StripCascadePrefix(const std::string& inPath)
{
    // Master is tried before Slave, and a prefix found elsewhere in the path is left in place. For
    // example, "/Slave/bank2/x" finds the prefix at 1 and returns "bank2/x".
    for (const char* prefix : {kMasterPrefix, kSlavePrefix}) {
        const std::string::size_type at = inPath.find(prefix);
        // At the start, or after the one leading '/' of the console's paths.
        if (at == 0 || (at == 1 && inPath[0] == '/'))
            return inPath.substr(at + std::char_traits<char>::length(prefix));
    }
    return inPath;
}

std::string ProjectNameFromKOBPath(const std::string& inPath, unsigned* outPosition)
{
    const std::string::size_type bank = inPath.find(kBankDirBaseStr);
    if (bank == std::string::npos)
        return std::string();
    // The name starts kBankDirStrSize + 1 characters after the first "bank". A start past the end
    // gives an empty name and leaves outPosition untouched.
    const std::string::size_type start = bank + kBankDirStrSize + 1;
    if (start > inPath.size())
        return std::string();
    if (outPosition != nullptr)
        *outPosition = static_cast<unsigned>(start);
    const std::string::size_type end = inPath.find('/', start);
    // The name runs to the next '/' or to the end of the path.
    return inPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void TrimSpacesFromEnd(QString& ioText)
{
    int length = ioText.size();
    // Only plain spaces are removed, and an all-space string becomes empty.
    while (length > 0 && ioText.at(length - 1) == QLatin1Char(' '))
        --length;
    ioText.truncate(length);
}

} // namespace NKXUtils
