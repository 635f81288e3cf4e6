#pragma once

#include "EventGenerator.h"
#include "Index.h"
#include "ParmVal.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace NParmTest {

// One GenerateEvent call as the generator saw it.
struct stReport {
    int mParmID;
    CIndex mIndex;
    uint8_t mClientID;
    CParmVal mValue;
};

// Keeps every report; safe to be called from several threads.
class CRecordingGenerator : public CEventGenerator
{
public:
    void GenerateEvent(int inParmID, const CIndex& inIndex, const CParmVal& inValue) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReports.push_back({inParmID, inIndex, inIndex.GetParmClientID(), inValue});
    }
    std::vector<stReport> Reports()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReports;
    }

private:
    std::mutex mMutex;
    std::vector<stReport> mReports;
};

inline void UseThreadsafeDeathTests()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

} // namespace NParmTest
