#pragma once

#include "SimulatedConsole.h"

#include <mutex>
#include <string>

namespace NKDATest {

// The console's display as the screen shot fetches it:
//   console.AddService<CSimulatedDisplay>().SetPicture(bytes);
// A File Dump request (F0 7E dd 07 03 ...) is answered, without handshake,
// with a header (sender 7F, type "BIN ", the length in four 7-bit bytes
// least significant first, the name "lcd0"), data packets numbered 0 .. 127,
// 0 ... (byte 6: encoded bytes - 1; the bytes packed 7 in 8; checksum XOR of
// bytes 1 to len-3) and an End of File (F0 7E dd 7B packet F7). The picture
// is 320 x 240 pixels of one bit, 9,600 bytes: bit 7 of byte 0 is the top
// left pixel, 1 is black.
class CSimulatedDisplay : public CSimulatedConsoleService
{
public:
    enum : size_t { kWidth = 320, kHeight = 240, kPictureBytes = kWidth * kHeight / 8 };

    // How the dump ends.
    enum tEnding { kEnding_EndOfFile, kEnding_Cancel, kEnding_None };

    explicit CSimulatedDisplay(CSimulatedConsole& inConsole);

    void SetPicture(const tBytes& inPicture);
    tBytes GetPicture() const;
    // A picture with lines, blocks and noise, so that a fault shows.
    static tBytes PatternPicture(uint32_t inSeed);
    // Whether pixel (x, y) of a picture is black.
    static bool IsBlack(const tBytes& inPicture, size_t inX, size_t inY);

    // Knobs.
    void SetFileName(const std::string& inName); // "lcd0"
    void SetBytesSent(size_t inBytes);           // how much of the picture goes out (all)
    void SetPacketDataSize(unsigned inBytes);    // picture bytes per packet (112: 128 encoded)
    // The packet at that position goes out twice, or is left out (-1: none).
    void RepeatPacket(int inIndex);
    void SkipPacket(int inIndex);
    void SetEnding(tEnding inEnding);

    // The frames a request is answered with, as the knobs stand.
    std::vector<tBytes> BuildDump() const;
    // Requests answered so far.
    size_t GetRequestCount() const;

private:
    void Answer(const tBytes& inRequest);

    CSimulatedConsole& mConsole;
    mutable std::mutex mLock;
    tBytes mPicture;
    std::string mName;
    size_t mBytesSent;
    unsigned mPacketDataSize;
    int mRepeat;
    int mSkip;
    tEnding mEnding;
    size_t mRequests;
};

} // namespace NKDATest
