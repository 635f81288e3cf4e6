#pragma once

#include "UnderThreadSanitizer.h"

#include <cstdint>
#include <functional>
#include <string>

// KDA_TEST_UNDER_ASAN is 1 in an AddressSanitizer build (GCC or Clang), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define KDA_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KDA_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef KDA_TEST_UNDER_ASAN
#define KDA_TEST_UNDER_ASAN 0
#endif

namespace NKDATest {

// How a forked child ended and what it said.
struct stChildEnd {
    // Ended by exit, with mExitCode; otherwise killed by mSignal.
    bool mExited = false;
    int mExitCode = -1;
    int mSignal = 0;
    std::string mSaid;

    bool Succeeded() const { return mExited && mExitCode == 0; }
    // "exit code 1: <said>", "killed by signal 6 (Aborted): <said>".
    std::string Describe() const;
};

// The exit code of a child whose body let an exception out.
constexpr int kChildThrew = 3;

// Runs inBody in a forked child, so that what it does to the process (its
// memory, its limits, the sanitizer's hooks, a crash) stays there. The child
// exits with 0 when inBody returns true, 1 when false, kChildThrew when an
// exception left it, and hands what it wrote to ioSaid to the parent. The
// child does no more than inBody: no test assertions there, and it ends with
// _exit (no destructors, no leak check).
stChildEnd RunInChild(const std::function<bool(std::string& ioSaid)>& inBody);

// How much memory inCall took at its peak over what the process held before,
// in bytes; -1 when that can not be measured. Without a sanitizer: the
// kernel's peak resident set (VmHWM, reset through /proc/self/clear_refs)
// over the resident set before. Under a sanitizer the resident set says
// little (AddressSanitizer keeps freed blocks resident in its quarantine, so
// a loop that takes a fresh buffer per block grows by the whole stream): the
// peak of the heap held, from the sanitizer's allocation hooks, which can not
// be taken off again. For a forked child only.
int64_t PeakRise(const std::function<void()>& inCall);

// A few blocks of buffer, and what a stream of hundreds of megabytes through
// the page cache and the allocator costs on top, stay far below this.
constexpr int64_t kMaxMemoryRise = int64_t(16) << 20;

// Whether the sanitizer reserves address space beyond any useful limit.
constexpr bool kAddressSpaceReserved = KDA_TEST_UNDER_ASAN || KDA_TEST_UNDER_TSAN;

// Limits the address space of this process to what it maps now (VmSize)
// plus inMargin bytes; false when that could not be done. For a forked
// child only.
bool LimitAddressSpace(uint64_t inMargin);

// One "<field>: <n> kB" line of /proc/self/status in bytes; -1 without it.
int64_t StatusBytes(const char* inField);

} // namespace NKDATest
