/*
 * Keeps one process-wide table of parameters indexed by ID and creates them through a factory that
 * is chosen once. Customize must run before the first creation or not at all. CreateParm installs
 * the default factory, with a new event generator, when none was chosen. Every lookup asserts that
 * the ID is valid, and GetParmHandle also asserts that the parameter exists.
 */
#include "ParmManager.h"

#include "ParmFactory.h"
#include "ParmInfo.h"
#include "PortingAssert.h"

bool CParmManager::sCustomized = false;

CParmManager* CParmManager::Instance()
{
    // Never destroyed: other threads may still read parameters while the
    // process ends.
    static CParmManager* const sThis = new CParmManager;
    return sThis;
}

CParmManager::CParmManager() : mFactory(nullptr)
{
}

void CParmManager::Customize(CParmFactory* inFactory)
{
    // A second call aborts, so a factory cannot be swapped after parameters exist.
    PORTING_ASSERT(!sCustomized);
    mFactory = inFactory ? inFactory : new CParmFactory(CHandle<CEventGenerator>(new CEventGenerator));
    sCustomized = true;
}

CHandle<CParameter> CParmManager::CreateParm(const CParmInfo& inInfo)
{
    if (!sCustomized)
        Customize(nullptr);
    const int inParmID = inInfo.mID;
    PORTING_ASSERT(ValidParmID(inParmID));
    // Each ID may be created only once.
    PORTING_ASSERT(!mTable[inParmID].IsValid());
    CHandle<CParameter> parm = mFactory->CreateParm(inInfo);
    const int parmID = parm->GetParmID();
    PORTING_ASSERT(ValidParmID(parmID));
    // The parameter is stored under the ID the created parameter reports.
    mTable[parmID] = parm;
    return parm;
}

CHandle<CParameter> CParmManager::GetParmHandle(int inParmID) const
{
    PORTING_ASSERT(ValidParmID(inParmID));
    const CHandle<CParameter>& parmHandle = mTable[inParmID];
    PORTING_ASSERT(parmHandle.IsValid());
    return parmHandle;
}

bool CParmManager::IsParmCreated(int inParmID) const
{
    PORTING_ASSERT(ValidParmID(inParmID));
    return mTable[inParmID].IsValid();
}
