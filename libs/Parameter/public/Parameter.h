#pragma once

#include "EventGenerator.h"
#include "Handle.h"
#include "Index.h"
#include "ParmInfo.h"
#include "ParmVal.h"
#include "PortingLock.h"
#include "RefCount.h"

#include <string>
#include <vector>

// The values of one named quantity over a fixed index space. Any thread may
// call any operation; each value changes only under the parameter's lock.
// Writes never clamp to the limits and are always reported to the generator,
// changed or not.
class CParameter : public CRefCount
{
public:
    enum : int { kMinPos = -1000000, kMaxPos = 1000000 };

    CParameter(const CParmInfo& inInfo, const CHandle<CEventGenerator>& inGenerator);
    ~CParameter() override;

    // 1 when the element already held the value, 0 when it changed.
    virtual int Set(const CIndex& inIndex, const CParmVal& inValue);
    virtual CParmVal Get(const CIndex& inIndex) const;
    // Adds the delta (integers saturate; a boolean takes the delta's value).
    virtual int Offset(const CIndex& inIndex, const CParmVal& inDelta);
    // Positions run from kMinPos to kMaxPos whatever the type.
    virtual int SetPos(const CIndex& inIndex, int inPos);
    virtual int GetPos(const CIndex& inIndex) const;
    // On a change, ioDelta is left with the part of the step that the
    // value's resolution did not absorb.
    virtual int OffsetPos(const CIndex& inIndex, int& ioDelta);
    virtual CText GetString(const CIndex& inIndex) const;

    // The bare value; T must be the parameter's type.
    template <class T>
    T Get(const CIndex& inIndex) const
    {
        return Get(inIndex).template Get<T>();
    }
    template <class T>
    T GetMin(const CIndex& inIndex) const
    {
        return MinAt(inIndex).template Get<T>();
    }
    template <class T>
    T GetMax(const CIndex& inIndex) const
    {
        return MaxAt(inIndex).template Get<T>();
    }
    tCont GetDef(const CIndex& inIndex) const;

    // The unit for a unit label (the plural when asked and present), else
    // an empty text.
    std::wstring GetUnits(bool inPlural) const;

    const CParmInfo& GetParmInfo() const { return mParmInfo; }
    int GetParmID() const { return mParmInfo.mID; }
    tParmDataType GetParmDataType() const { return mParmInfo.mDataType; }
    int GetElementCount() const { return mElementCount; }

private:
    int Locate(const CIndex& inIndex) const;
    // Both under the lock. StoreAt returns 1 when the element already held
    // the value.
    int StoreAt(int inFlat, const CParmVal& inValue);
    CParmVal LoadAt(int inFlat) const;
    const CParmVal& MinAt(const CIndex& inIndex) const;
    const CParmVal& MaxAt(const CIndex& inIndex) const;
    CParmVal PosToValue(int inPos) const;
    int ValueToPos(const CParmVal& inValue) const;
    bool HasNoRange() const;

    const CParmInfo mParmInfo;
    CHandle<CEventGenerator> mGenerator;
    // Only the array of the parameter's type is filled.
    std::vector<tCont> mCont;
    std::vector<tDisc> mDisc;
    std::vector<unsigned char> mBool;
    std::vector<CText> mText;
    // Present only when the description's flags ask for them.
    std::vector<CParmVal> mMins;
    std::vector<CParmVal> mMaxs;
    std::vector<CParmVal> mDefs;
    int mElementCount;
    mutable CPortingLock mLock;
};
