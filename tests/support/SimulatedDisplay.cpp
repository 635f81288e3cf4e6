/*
 * Plays the console's display for screen-shot tests: a File Dump request for the display file is
 * answered with a header, the picture in numbered data packets and an ending frame. The picture
 * and the knobs that shape the dump are kept under one lock, shared by the test's setters and the
 * console's handler thread. Answer checks the request, counts it, and sends each frame BuildDump
 * makes. PatternPicture and IsBlack build and read pictures of the same layout, so a test can
 * compare what the host rebuilt with what was sent.
 */
#include "SimulatedDisplay.h"

#include "MIDIUtils.h"
#include "TestFrames.h"

#include <algorithm>

namespace NKDATest {

namespace {

const uint8_t kNonRealTime = 0x7E;
const uint8_t kFileDumpSubId = 0x07;
const uint8_t kHeaderSubId = 0x01;
const uint8_t kPacketSubId = 0x02;
const uint8_t kRequestSubId = 0x03;
const uint8_t kEndOfFileSubId = 0x7B;
const uint8_t kCancelSubId = 0x7D;

} // namespace

// The default dump sends the whole picture in packets of 112 bytes, repeats and skips nothing, and
// ends with End of File.
CSimulatedDisplay::CSimulatedDisplay(CSimulatedConsole& inConsole)
    : mConsole(inConsole)
    , mPicture(kPictureBytes, 0)
    , mName("lcd0")
    , mBytesSent(kPictureBytes)
    , mPacketDataSize(112)
    , mRepeat(-1)
    , mSkip(-1)
    , mEnding(kEnding_EndOfFile)
    , mRequests(0)
{
    // The handler keeps this pointer, so requests reach Answer only while this object exists.
    inConsole.SetHandler(CSimulatedConsole::FileDumpKey(kRequestSubId),
                         [this](CSimulatedConsole&, const tBytes& request) { Answer(request); });
}

void CSimulatedDisplay::SetPicture(const tBytes& inPicture)
{
    std::lock_guard<std::mutex> guard(mLock);
    mPicture = inPicture;
    // Shorter input is padded with white (zero) bytes and longer input is cut, so mPicture always
    // holds kPictureBytes bytes.
    mPicture.resize(kPictureBytes, 0);
}

tBytes CSimulatedDisplay::GetPicture() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mPicture;
}

tBytes CSimulatedDisplay::PatternPicture(uint32_t inSeed)
{
    tBytes picture(kPictureBytes, 0);
    // The seed only picks the start of the pseudo-random sequence, so the same seed always gives
    // the same picture.
    uint32_t state = inSeed * 2654435761u + 1;
    for (size_t y = 0; y < kHeight; ++y) {
        for (size_t x = 0; x < kWidth; ++x) {
            // The state advances for every pixel, not only in the noise rows, so the noise depends
            // on the seed alone.
            state = state * 1103515245u + 12345u;
            const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
            const bool block = x >= 40 && x < 120 && y >= 30 && y < 90;
            const bool diagonal = x == y || x == kWidth - 1 - y;
            // Only rows 150 to 239 carry noise, so the frame, block and diagonals above stay
            // exact.
            const bool noise = y >= 150 && ((state >> 16) & 1) != 0;
            if (frame || block || diagonal || noise) {
                const size_t n = y * kWidth + x;
                // Pixels run left to right, then top to bottom, eight per byte, most significant
                // bit first: pixel (9, 0) is n = 9, byte 1, mask 0x40.
                picture[n / 8] = static_cast<uint8_t>(picture[n / 8] | (0x80 >> (n % 8)));
            }
        }
    }
    return picture;
}

bool CSimulatedDisplay::IsBlack(const tBytes& inPicture, size_t inX, size_t inY)
{
    const size_t n = inY * kWidth + inX;
    return (inPicture[n / 8] & (0x80 >> (n % 8))) != 0;
}

void CSimulatedDisplay::SetFileName(const std::string& inName)
{
    std::lock_guard<std::mutex> guard(mLock);
    mName = inName;
}

void CSimulatedDisplay::SetBytesSent(size_t inBytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    mBytesSent = inBytes;
}

void CSimulatedDisplay::SetPacketDataSize(unsigned inBytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Clamped to 1 .. 112: 0 becomes 1 and 200 becomes 112.
    mPacketDataSize = std::min(112u, std::max(1u, inBytes));
}

void CSimulatedDisplay::RepeatPacket(int inIndex)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRepeat = inIndex;
}

void CSimulatedDisplay::SkipPacket(int inIndex)
{
    std::lock_guard<std::mutex> guard(mLock);
    mSkip = inIndex;
}

void CSimulatedDisplay::SetEnding(tEnding inEnding)
{
    std::lock_guard<std::mutex> guard(mLock);
    mEnding = inEnding;
}

size_t CSimulatedDisplay::GetRequestCount() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

void CSimulatedDisplay::Answer(const tBytes& inRequest)
{
    // F0 7E dd 07 03 source type(4) name F7: the display file only.
    const tBytes expected{0xF0, kNonRealTime, 0x7F, kFileDumpSubId, kRequestSubId, 0x7F, 'B', 'I', 'N', ' ', 'l', 'c',
                          'd',  '0',          0xF7};
    // Bytes 0 to 2 are not compared, so any device byte is accepted, but the length must be
    // exactly 15 and the name must be "lcd0".
    if (inRequest.size() != expected.size() ||
        !std::equal(inRequest.begin() + 3, inRequest.end(), expected.begin() + 3))
        return;

    {
        // The lock is released before BuildDump, which takes the same non-recursive mutex itself.
        std::lock_guard<std::mutex> guard(mLock);
        ++mRequests;
    }
    for (const tBytes& frame : BuildDump())
        mConsole.Reply(frame, false);
}

std::vector<tBytes> CSimulatedDisplay::BuildDump() const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<tBytes> frames;
    const uint8_t device = mConsole.GetConfig().mDeviceByte;
    tBytes picture = mPicture;
    // A smaller count cuts the picture; a larger one pads it with 0x55 bytes.
    picture.resize(mBytesSent, 0x55); // past the picture: filler

    tBytes header{0xF0, kNonRealTime, device, kFileDumpSubId, kHeaderSubId, 0x7F, 'B', 'I', 'N', ' '};
    const size_t length = picture.size();
    // Four 7-bit groups, least significant first: 9,600 bytes give 0x00, 75, 0x00, 0x00.
    for (int shift = 0; shift < 28; shift += 7)
        header.push_back(static_cast<uint8_t>((length >> shift) & 0x7F));
    header.insert(header.end(), mName.begin(), mName.end());
    header.push_back(0xF7);
    frames.push_back(header);

    uint8_t number = 0;
    int index = 0;
    // With 112 bytes per packet the 9,600 bytes need 86 packets, numbered 0 to 85, the last
    // carrying 80 bytes.
    for (size_t at = 0; at < picture.size(); at += mPacketDataSize, ++index) {
        const size_t count = std::min<size_t>(mPacketDataSize, picture.size() - at);
        tBytes encoded(static_cast<size_t>(CMIDIUtils::BytesNeededToPack8BitData(static_cast<int>(count))));
        CMIDIUtils::Convert8BitTo7Bit(&picture[at], encoded.data(), static_cast<int>(count));
        // The 0x00 before F7 holds the place of the checksum byte that SetChecksum fills in.
        tBytes packet = Join({0xF0, kNonRealTime, device, kFileDumpSubId, kPacketSubId, number,
                              static_cast<uint8_t>(encoded.size() - 1)},
                             encoded, {0x00, 0xF7});
        CSimulatedConsole::SetChecksum(packet);
        // Skip and repeat go by packet position, not by the wrapped number; a skipped packet still
        // uses its number, so the host sees a gap.
        if (index != mSkip)
            frames.push_back(packet);
        if (index == mRepeat)
            frames.push_back(packet);
        // Numbers wrap from 127 to 0.
        number = static_cast<uint8_t>((number + 1) & 0x7F);
    }
    // The ending frame carries the next unused number: 86 after the 86 packets of a whole picture.
    if (mEnding != kEnding_None)
        frames.push_back(tBytes{0xF0, kNonRealTime, device,
                                mEnding == kEnding_EndOfFile ? kEndOfFileSubId : kCancelSubId, number, 0xF7});
    return frames;
}

} // namespace NKDATest
