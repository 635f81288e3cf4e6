/*
 * Replaces the global operator new and delete so that each allocation raises a process total and a
 * per-thread counter and then goes to malloc or posix_memalign; every delete ends in free. A
 * thread claims a slot in a static table on its first allocation and keeps a thread-local pointer
 * to it. Readers scan the table for a thread id, so the host and GUI counts are the same scan,
 * keyed by the event queue thread's id or by the process id.
 */
#include "AllocationCounter.h"

#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A fixed table, so that counting never allocates. Threads beyond it count
// only in the process's total.
constexpr int kMaxThreads = 1024;

// One slot holds the kernel id of the thread that claimed it, stored only after the claim, and
// that thread's allocation count.
struct stThreadCount {
    std::atomic<long> mTid;
    std::atomic<uint64_t> mCount;
};

stThreadCount sThreads[kMaxThreads];
std::atomic<int> sThreadsUsed(0);
std::atomic<uint64_t> sTotal(0);
thread_local stThreadCount* tThis = nullptr;
thread_local bool tNoSlot = false;

void Count()
{
    sTotal.fetch_add(1, std::memory_order_relaxed);
    // A thread's first allocation claims the next slot. Once the table is full, the thread is
    // marked so that it never tries again, and from then on it counts only in sTotal.
    if (tThis == nullptr && !tNoSlot) {
        const int slot = sThreadsUsed.fetch_add(1, std::memory_order_relaxed);
        if (slot >= kMaxThreads) {
            tNoSlot = true;
            return;
        }
        tThis = &sThreads[slot];
        // The id is stored with release after the slot is claimed. Until then the slot reads as id
        // 0, so no query matches a slot that is not yet filled.
        tThis->mTid.store(NKDABench::CurrentThreadID(), std::memory_order_release);
    }
    if (tThis != nullptr)
        tThis->mCount.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t inSize)
{
    Count();
    // Asking malloc for at least one byte keeps a zero-size new from getting null, which the
    // throwing operator new would turn into bad_alloc.
    return std::malloc(inSize == 0 ? 1 : inSize);
}

void* AllocateAligned(std::size_t inSize, std::align_val_t inAlign)
{
    Count();
    const std::size_t align = static_cast<std::size_t>(inAlign);
    void* bytes = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller ones are
    // raised: with 8-byte pointers, an align_val_t of 4 becomes 8.
    if (posix_memalign(&bytes, align < sizeof(void*) ? sizeof(void*) : align, inSize == 0 ? 1 : inSize) != 0)
        return nullptr;
    return bytes;
}

} // namespace

namespace NKDABench {

long CurrentThreadID()
{
    return static_cast<long>(syscall(SYS_gettid));
}

uint64_t ThreadAllocations(long inTid)
{
    // The count is clamped because failed claims keep raising sThreadsUsed past the end of the
    // table.
    const int used = std::min(sThreadsUsed.load(std::memory_order_acquire), kMaxThreads);
    uint64_t count = 0;
    // A thread id may have been reused by a later thread: both count.
    for (int i = 0; i < used; ++i) {
        if (sThreads[i].mTid.load(std::memory_order_acquire) == inTid)
            count += sThreads[i].mCount.load(std::memory_order_relaxed);
    }
    return count;
}

uint64_t HostAllocations()
{
    // The thread is looked up on every call. When no thread name starts with the prefix, -1
    // matches no slot and the result is 0.
    return ThreadAllocations(FindThread(QStringLiteral("Event Queue")));
}

uint64_t GUIAllocations()
{
    // On Linux the main thread's id equals the process id, so this counts the thread that ran
    // main.
    return ThreadAllocations(static_cast<long>(getpid()));
}

uint64_t ProcessAllocations()
{
    return sTotal.load(std::memory_order_relaxed);
}

} // namespace NKDABench

void* operator new(std::size_t inSize)
{
    if (void* bytes = Allocate(inSize))
        return bytes;
    throw std::bad_alloc();
}

void* operator new[](std::size_t inSize)
{
    return operator new(inSize);
}

void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept
{
    return Allocate(inSize);
}

void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept
{
    return Allocate(inSize);
}

void* operator new(std::size_t inSize, std::align_val_t inAlign)
{
    if (void* bytes = AllocateAligned(inSize, inAlign))
        return bytes;
    throw std::bad_alloc();
}

void* operator new[](std::size_t inSize, std::align_val_t inAlign)
{
    return operator new(inSize, inAlign);
}

void* operator new(std::size_t inSize, std::align_val_t inAlign, const std::nothrow_t&) noexcept
{
    return AllocateAligned(inSize, inAlign);
}

void* operator new[](std::size_t inSize, std::align_val_t inAlign, const std::nothrow_t&) noexcept
{
    return AllocateAligned(inSize, inAlign);
}

// Every form of delete, the aligned ones included, ends in free, which takes blocks from both
// malloc and posix_memalign.
void operator delete(void* inBytes) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes) noexcept
{
    std::free(inBytes);
}

void operator delete(void* inBytes, std::size_t) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes, std::size_t) noexcept
{
    std::free(inBytes);
}

void operator delete(void* inBytes, const std::nothrow_t&) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes, const std::nothrow_t&) noexcept
{
    std::free(inBytes);
}

void operator delete(void* inBytes, std::align_val_t) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes, std::align_val_t) noexcept
{
    std::free(inBytes);
}

void operator delete(void* inBytes, std::size_t, std::align_val_t) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes, std::size_t, std::align_val_t) noexcept
{
    std::free(inBytes);
}

void operator delete(void* inBytes, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(inBytes);
}

void operator delete[](void* inBytes, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(inBytes);
}
