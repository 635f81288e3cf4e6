#pragma once

#include "Handle.h"
#include "Parameter.h"

class CParmFactory;
class CParmInfo;

// The table of all shared parameters by id. Parameters are all created on
// one thread before any other uses their ids and are never removed, so the
// table needs no lock: any thread may look a parameter up.
class CParmManager
{
public:
    enum : int { kFirstParmID = 10, kLastParmID = 4095, kNumParmSlots = 4096 };

    static CParmManager* Instance();

    static bool ValidParmID(int inParmID) { return inParmID >= kFirstParmID && inParmID <= kLastParmID; }
    // Whether a factory was installed, explicitly or by the first CreateParm.
    static bool IsCustomized() { return sCustomized; }

    // Installs the factory for the life of the process, once. Null installs
    // the library's own, whose generator makes no events.
    void Customize(CParmFactory* inFactory);

    CHandle<CParameter> CreateParm(const CParmInfo& inInfo);
    CHandle<CParameter> GetParmHandle(int inParmID) const;
    bool IsParmCreated(int inParmID) const;

    CParmManager(const CParmManager&) = delete;
    CParmManager& operator=(const CParmManager&) = delete;

private:
    CParmManager();
    ~CParmManager() = default; // never called: lives as long as the process

    CHandle<CParameter> mTable[kNumParmSlots];
    CParmFactory* mFactory;
    static bool sCustomized;
};
