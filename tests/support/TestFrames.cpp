#include "TestFrames.h"

namespace NKDATest {

uint8_t FrameChecksum(const tBytes& inFrame)
{
    uint8_t sum = 0;
    for (size_t i = 1; i + 2 < inFrame.size(); ++i)
        sum ^= inFrame[i];
    return sum;
}

tBytes Join(std::initializer_list<uint8_t> inHead, const tBytes& inMiddle, std::initializer_list<uint8_t> inTail)
{
    tBytes joined(inHead.size() + inMiddle.size() + inTail.size());
    size_t at = 0;
    for (uint8_t byte : inHead)
        joined[at++] = byte;
    for (uint8_t byte : inMiddle)
        joined[at++] = byte;
    for (uint8_t byte : inTail)
        joined[at++] = byte;
    return joined;
}

tBytes StorageFrame(uint8_t inCommand, const tBytes& inBody, uint8_t inDevice, uint8_t inGroup)
{
    // Sized once and filled in place: growing a vector made from a short
    // list trips a false -Warray-bounds in optimised builds.
    tBytes frame(inBody.size() + 8, 0x00);
    frame[0] = 0xF0;
    frame[1] = 0x7D;
    frame[2] = inDevice;
    frame[3] = 0x21;
    frame[4] = inGroup;
    frame[5] = inCommand;
    for (size_t i = 0; i < inBody.size(); ++i)
        frame[6 + i] = inBody[i];
    frame[frame.size() - 1] = 0xF7;
    frame[frame.size() - 2] = FrameChecksum(frame);
    return frame;
}

} // namespace NKDATest
