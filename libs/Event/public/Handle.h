/*
 * Holds one counted reference to a CRefCount-derived object. Every constructor that gets a
 * non-null pointer increments its count, and the destructor, Invalidate and assignment decrement
 * it, so the object lives while any handle holds it. Equality compares the pointers only.
 */
#pragma once

#include "RefCount.h"

// Smart handle to a CRefCount object; null means invalid.
template <class T>
class CHandle
{
public:
    CHandle() : mPtr(nullptr) {}
    CHandle(T* inPtr) : mPtr(inPtr) { Take(); }
    CHandle(const CHandle& inOther) : mPtr(inOther.mPtr) { Take(); }
    template <class U>
    CHandle(const CHandle<U>& inOther) : mPtr(inOther.GetPointer())
    {
        Take();
    }
    ~CHandle() { Release(); }

    CHandle& operator=(const CHandle& inOther)
    {
        SetPointer(inOther.mPtr);
        return *this;
    }

    // The new object is incremented before the old one is released, so an object reachable only
    // through the old one stays alive. Assigning the pointer already held changes nothing.
    void SetPointer(T* inPtr)
    {
        if (inPtr == mPtr)
            return;
        if (inPtr)
            static_cast<const CRefCount*>(inPtr)->Increment();
        Release();
        mPtr = inPtr;
    }
    void Invalidate()
    {
        Release();
        mPtr = nullptr;
    }
    bool IsValid() const { return mPtr != nullptr; }

    T* GetPointer() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }

    bool operator==(const CHandle& inOther) const { return mPtr == inOther.mPtr; }
    bool operator!=(const CHandle& inOther) const { return mPtr != inOther.mPtr; }

private:
    void Take()
    {
        if (mPtr)
            static_cast<const CRefCount*>(mPtr)->Increment();
    }
    void Release()
    {
        if (mPtr)
            static_cast<const CRefCount*>(mPtr)->Decrement();
    }

    T* mPtr;
};
