/*
 * Reads the wall clock and the monotonic clock and converts their readings. The arithmetic for
 * wall-clock milliseconds and microseconds is separate so that it can be fed chosen values.
 */
#include "PortingTime.h"

#include <sys/time.h>
#include <time.h>

uint32_t CPortingTime::MillisecondsFrom(uint64_t inSeconds, uint64_t inMicroseconds)
{
    // 32-bit arithmetic on purpose: the value wraps about every 49.7 days.
    return static_cast<uint32_t>(inSeconds) * 1000u + static_cast<uint32_t>(inMicroseconds) / 1000u;
}

uint64_t CPortingTime::MicrosecondsFrom(uint64_t inSeconds, uint64_t inMicroseconds)
{
    // This sum stays in 64 bits and does not wrap for real clock readings.
    return inSeconds * 1000000ull + inMicroseconds;
}

uint32_t CPortingTime::MillisecondsSinceEpoch()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return MillisecondsFrom(static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_usec));
}

uint64_t CPortingTime::MicrosecondsSinceEpoch()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return MicrosecondsFrom(static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_usec));
}

uint64_t CPortingTime::MonotonicMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole microseconds; 1,999 ns adds 1 us.
    return static_cast<uint64_t>(now.tv_sec) * 1000000ull + static_cast<uint64_t>(now.tv_nsec) / 1000ull;
}
