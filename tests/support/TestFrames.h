#pragma once

// The one builder of console frames for the tests, on the simulator's side
// of the link (its own bytes, not the host's protocol header).

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace NKDATest {

typedef std::vector<uint8_t> tBytes;

// XOR of bytes 1 to len-3: the checksum a frame carries in byte len-2.
uint8_t FrameChecksum(const tBytes& inFrame);

// F0 7D device 21 group command, the body, the checksum, F7: a card storage
// frame (group 00) or a miscellaneous one (group 01), as the host sends it
// or a console with that device byte answers.
tBytes StorageFrame(uint8_t inCommand, const tBytes& inBody, uint8_t inDevice = 0x7F, uint8_t inGroup = 0x00);

// inHead, inMiddle, then inTail, sized once: a vector made from a short list
// and then grown by an insert trips a false -Warray-bounds in optimised
// builds (GCC 12), which the Release check turns into an error.
tBytes Join(std::initializer_list<uint8_t> inHead, const tBytes& inMiddle, std::initializer_list<uint8_t> inTail = {});

} // namespace NKDATest
