#pragma once

#include <atomic>
#include <cstdint>

// Base of every shared object. The count changes atomically; the object
// deletes itself when the last reference goes.
class CRefCount
{
public:
    CRefCount() : mCount(0) {}
    virtual ~CRefCount() = default;

    CRefCount(const CRefCount&) = delete;
    CRefCount& operator=(const CRefCount&) = delete;

    void Increment() const { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Decrement() const
    {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t GetCount() const { return mCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int32_t> mCount;
};
