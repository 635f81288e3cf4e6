#pragma once

#include "RefCount.h"

class CIndex;
class CParmVal;

// Told of every parameter write; decides whether it becomes an event. The
// base decides never.
class CEventGenerator : public CRefCount
{
public:
    CEventGenerator() = default;
    ~CEventGenerator() override = default;

    virtual void GenerateEvent(int inParmID, const CIndex& inIndex, const CParmVal& inValue);
};
