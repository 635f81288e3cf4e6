/*
 * Provides the default WriteByte, which writes copies of one byte in 256-byte pieces. For example,
 * 600 copies go out as 256, 256 and 88.
 */
#include "StorageFile.h"

#include <algorithm>
#include <cstring>

int64_t CStorageFile::WriteByte(uint8_t inByte, uint64_t inCount)
{
    constexpr uint64_t kPieceSize = 256;
    uint8_t piece[kPieceSize];
    std::memset(piece, inByte, sizeof(piece));

    int64_t total = 0;
    while (inCount > 0) {
        const uint64_t length = std::min(inCount, kPieceSize);
        const int64_t written = Write(piece, length);
        if (written > 0)
            total += written;
        // A short or failed piece stops the loop, so total counts only the bytes that were
        // written.
        if (written != static_cast<int64_t>(length))
            break;
        inCount -= length;
    }
    return total;
}
