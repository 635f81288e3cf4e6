#pragma once

#include "EventGenerator.h"
#include "Handle.h"

// The application's generator: changes of the meter decay rate and the peak
// hold time become parameter-change events on every queue. The writers of
// the meter points and the transport status post their own; the meter
// levels are polled.
class CKDAEventGenerator : public CEventGenerator
{
public:
    static CHandle<CKDAEventGenerator> Make();

    void GenerateEvent(int inParmID, const CIndex& inIndex, const CParmVal& inValue) override;

private:
    CKDAEventGenerator() = default;
};
