#pragma once

// Runs the host against a console whose replies wait on the console's
// virtual clock (CSimulatedConsole::SetVirtualLatency), with the project
// manager's deadline on the same clock: for test programs that link the App
// library, after the host's StopTicks().

#include "ConsoleSimulatorHost.h"
#include "ProjectManager.h"

#include <functional>

namespace NKDATest {

// One event at a time, the earlier first: a reply falling due is sent, or
// the manager's deadline passes (one tick just past it). A deadline the host
// sets while it handles an event at virtual time t falls due at t plus its
// milliseconds, so that the order of deadlines and replies is the one a
// console of that speed gives, whatever the machine's load. A reply due at
// the deadline itself comes first: a deadline passes only after its time.
class CSlowConsoleRun
{
public:
    CSlowConsoleRun(CConsoleSimulatorHost& ioHost, CSimulatedConsole& ioConsole, tToken inToken)
        : mHost(ioHost)
        , mConsole(ioConsole)
        , mToken(inToken)
        , mNow(ioConsole.GetVirtualTime())
    {
    }

    // False when the condition still fails after inMaxSteps events, when
    // nothing is left to happen first, or when the link never settles.
    bool RunUntil(const std::function<bool()>& inCondition, int inMaxSteps = 5000)
    {
        return mHost.RunSteps(inCondition, inMaxSteps, [this]() {
            Observe();
            uint64_t replyDue = 0;
            const bool reply = mConsole.NextHeldReply(replyDue);
            if (mArmed && (!reply || mDeadlineAt < replyDue)) {
                mNow = mDeadlineAt;
                mConsole.AdvanceVirtualTime(mNow);
                mHost.PostTick(mDeadline + 1);
                ++mDeadlinesPassed;
                return true;
            }
            if (!reply)
                return false;
            mNow = replyDue;
            mConsole.AdvanceVirtualTime(mNow);
            return true;
        });
    }

    uint64_t Now() const { return mNow; }
    int DeadlinesPassed() const { return mDeadlinesPassed; }

private:
    // A deadline not seen before was set at the current virtual time.
    void Observe()
    {
        uint64_t deadline = 0;
        unsigned ms = 0;
        mArmed = CProjectManager::Instance().GetDeadline(mToken, deadline, ms);
        if (mArmed && deadline != mDeadline) {
            mDeadline = deadline;
            mDeadlineAt = mNow + ms;
        }
    }

    CConsoleSimulatorHost& mHost;
    CSimulatedConsole& mConsole;
    tToken mToken;
    uint64_t mNow;
    bool mArmed = false;
    uint64_t mDeadline = 0;   // as the host set it: monotonic microseconds
    uint64_t mDeadlineAt = 0; // the same on the virtual clock, milliseconds
    int mDeadlinesPassed = 0;
};

} // namespace NKDATest
