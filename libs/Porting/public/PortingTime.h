#pragma once

#include <cstdint>

class CPortingTime
{
public:
    // Wall clock, for what shows or sets a time. The 32-bit form wraps about
    // every 49.7 days; users take differences of nearby readings only.
    static uint32_t MillisecondsSinceEpoch();
    static uint64_t MicrosecondsSinceEpoch();

    // Monotonic clock in microseconds (from an arbitrary origin). Queue ticks
    // and every deadline use it, so setting the wall clock moves none of them.
    static uint64_t MonotonicMicroseconds();

    // The wall-clock arithmetic, exposed so that its wrap can be tested.
    static uint32_t MillisecondsFrom(uint64_t inSeconds, uint64_t inMicroseconds);
    static uint64_t MicrosecondsFrom(uint64_t inSeconds, uint64_t inMicroseconds);
};
