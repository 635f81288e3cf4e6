/*
 * Describes every console parameter by ID and registers the whole ID range with the parameter
 * manager. Describe maps an ID to a CParmInfo carrying name, minimum, maximum, default, index
 * shape and label. RegisterAll walks kFirstID to kLastID and creates only the parameters not yet
 * created, so calling it again changes nothing. The settings reader also calls Describe to learn a
 * parameter's limits.
 */
#include "KDAParms.h"

#include "ParmManager.h"
#include "PortingAssert.h"

namespace {

// Indexed by console and meter; the range runs from kMeterDef up to 0.0 dB, and kMeterDef is both
// the minimum and the default.
CParmInfo Meter(int inID, const char* inName)
{
    const CParmVal def(kMeterDef);
    return CParmInfo(inID, inName, def, CParmVal(0.0), def, CIndex(CKDAParms::kNumConsoles, CKDAParms::kNumMeters),
                     CParmLabel(L"dB"));
}

// One discrete value per console, from 0 to inMax, defaulting to 0, with no label.
CParmInfo PerConsole(int inID, const char* inName, tDisc inMax)
{
    return CParmInfo(inID, inName, CParmVal(0), CParmVal(inMax), CParmVal(0), CIndex(CKDAParms::kNumConsoles),
                     CParmLabel::sNoLabel);
}

} // namespace

CParmInfo CKDAParms::Describe(int inParmID)
{
    switch (inParmID) {
    case kParmID_RegularMeter:
        return Meter(inParmID, "Regular Meter");
    case kParmID_PeakMeter:
        return Meter(inParmID, "Peak Meter");
    case kParmID_AverageMeter:
        return Meter(inParmID, "Average Meter");
    case kParmID_Overload:
        return CParmInfo(inParmID, "Overload", CParmVal(false), CParmVal(true), CParmVal(false),
                         CIndex(kNumConsoles, kNumMeters), CParmLabel(L"No Overload", L"Overload"));
    case kParmID_MeterDecayRate:
        // A single value, read by the meter receiver at CIndex(0); the range is 10 to 200 with a
        // default of 90.
        return CParmInfo(inParmID, "Meter Decay Rate", CParmVal(10), CParmVal(200), CParmVal(90), CIndex(1),
                         CParmLabel(L"dB/sec"));
    case kParmID_MeterAverageCoefficient:
        return CParmInfo(inParmID, "Meter Average Coefficient", CParmVal(2), CParmVal(50), CParmVal(16), CIndex(1),
                         CParmLabel::sNoLabel);
    case kParmID_PeakHoldTime:
        // The maximum stands for an infinite hold.
        return CParmInfo(inParmID, "Peak Hold Time", CParmVal(0.0), CParmVal(4.3), CParmVal(3.0), CIndex(1),
                         CParmLabel(L"second", L"seconds"));
    case kParmID_MeterPointFullChannels:
        // The maxima 4, 1 and 2 match the meter receiver's kMaxPoint, which drops incoming points
        // above them.
        return PerConsole(inParmID, "Meter Point Full Channels", 4);
    case kParmID_MeterPointSimpleChannels:
        return PerConsole(inParmID, "Meter Point Simple Channels", 1);
    case kParmID_MeterPointMaster:
        return PerConsole(inParmID, "Meter Point Master", 2);
    case kParmID_TransportStatus:
        return PerConsole(inParmID, "Transport Status", 255);
    default:
        // An ID inside the range with no case of its own does not assert; it gets an unnamed
        // per-console parameter whose maximum is 0.
        PORTING_ASSERT(inParmID >= kFirstID && inParmID <= kLastID);
        return PerConsole(inParmID, "", 0); // not reached
    }
}

void CKDAParms::RegisterAll()
{
    CParmManager* manager = CParmManager::Instance();
    for (int id = kFirstID; id <= kLastID; ++id) {
        // Skipping IDs that already exist keeps their current values and lets registration run
        // more than once.
        if (!manager->IsParmCreated(id))
            manager->CreateParm(Describe(id));
    }
}
