#pragma once

#include <cstdint>

// Questions that depend on a timecode's frame-rate type:
//   0 30, 1 30 drop, 2 25, 3 24, 4 29.97, 5 29.97 drop, 9 75.
// Every other code (6 to 8, negative, above 9) has no rate of its own and is
// treated as plain 30 frames per second, so no value can trip an assertion.
class CRateUtils
{
public:
    // Frame labels per second.
    static int GetSMPTETypeInteger(int8_t inFRVal);
    // Real frames per second (29.97 as a float, as the rate is carried).
    static float GetFrameRateFloat(int8_t inFRVal);
    static bool IsDropFrame(int8_t inFRVal);
};
