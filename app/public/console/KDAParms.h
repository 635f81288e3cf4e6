#pragma once

#include "ParmInfo.h"

// The shared parameters through which values cross between the console
// receivers and the windows.
enum : int {
    kParmID_RegularMeter = 10,
    kParmID_PeakMeter = 11,
    kParmID_AverageMeter = 12,
    kParmID_Overload = 13,
    kParmID_MeterDecayRate = 14,
    kParmID_MeterAverageCoefficient = 15,
    kParmID_PeakHoldTime = 16,
    kParmID_MeterPointFullChannels = 17,
    kParmID_MeterPointSimpleChannels = 18,
    kParmID_MeterPointMaster = 19,
    kParmID_TransportStatus = 20
};

// Meter level in dB that stands for no signal.
constexpr double kMeterDef = -100.0;

class CKDAParms
{
public:
    enum : int {
        kFirstID = kParmID_RegularMeter,
        kLastID = kParmID_TransportStatus,
        kNumConsoles = 10, // per-console parameters: first index, the console index
        kNumMeters = 102   // meter parameters: second index, the meter
    };

    // The description of one of the shared parameters (ids 10 to 20).
    static CParmInfo Describe(int inParmID);
    // Creates the shared parameters in id order; those that exist already are
    // left as they are.
    static void RegisterAll();
};
