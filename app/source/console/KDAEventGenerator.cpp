#include "KDAEventGenerator.h"

#include "KDAParms.h"
#include "ParmEvent.h"

CHandle<CKDAEventGenerator> CKDAEventGenerator::Make()
{
    return CHandle<CKDAEventGenerator>(new CKDAEventGenerator);
}

void CKDAEventGenerator::GenerateEvent(int inParmID, const CIndex& inIndex, const CParmVal& inValue)
{
    // Reported even when unchanged: a window that moved a slider back to the
    // stored value must still hear of it.
    if (inParmID == kParmID_MeterDecayRate || inParmID == kParmID_PeakHoldTime)
        CParmEvent::Post(inParmID, inIndex, inValue);
}
