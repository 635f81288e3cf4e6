#pragma once

#include <cstdint>

// The signed byte sum of a block's data (its checksum without the three
// header words), taken in runs: a run is short enough for a 32-bit partial sum
// and for the cache, and its inner loop has a fixed trip count, so that an -O2
// build vectorises it. Positions count in 64 bits: a buffer may hold nearly
// 4 GiB, where a 32-bit position would wrap before the last run.
class CKUPByteSum
{
public:
    static constexpr uint64_t kRunBytes = 64 * 1024;

    // Every byte taken as a signed value, summed modulo 2^32.
    static uint32_t Sum(const uint8_t* inBytes, uint64_t inLength);
    // Combines every byte by exclusive-or with inMask in place and returns the
    // sum of the results, in one walk over the data.
    static uint32_t UnmaskAndSum(uint8_t* ioBytes, uint64_t inLength, uint8_t inMask);

    // Calls inRun(start, length) for consecutive runs of at most kRunBytes
    // that cover [0, inLength) in order, until inRun returns false. False when
    // a run stopped the walk.
    template <class F>
    static bool ForEachRun(uint64_t inLength, F&& inRun)
    {
        for (uint64_t start = 0; start < inLength;) {
            const uint64_t left = inLength - start;
            const uint64_t length = left < kRunBytes ? left : kRunBytes;
            if (!inRun(start, length))
                return false;
            start += length;
        }
        return true;
    }
};
