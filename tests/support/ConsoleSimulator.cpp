#include "ConsoleSimulator.h"

#include "MidiManager.h"
#include "TestWait.h"

#include <atomic>

namespace NKDATest {

namespace {

std::atomic<int32_t> sNextForeignID(0x46520000);

} // namespace

CConsoleSimulator::CConsoleSimulator() : mPlatform(new CVirtualMidiPlatform()), mInstalled(false)
{
}

CConsoleSimulator::~CConsoleSimulator()
{
    Uninstall();
    mConsoles.clear();
    mPlatform.reset();
}

void CConsoleSimulator::Install()
{
    CMidiManager::SetPlatform(mPlatform.get());
    mInstalled = true;
}

void CConsoleSimulator::Uninstall()
{
    if (mInstalled)
        CMidiManager::SetPlatform(nullptr);
    mInstalled = false;
}

CSimulatedConsole& CConsoleSimulator::Start(const stConsoleConfig& inConfig)
{
    mConsoles.emplace_back(new CSimulatedConsole(*mPlatform, inConfig));
    return *mConsoles.back();
}

tMidiRef CConsoleSimulator::AddForeignSource(const std::string& inName)
{
    return mPlatform->CreateSource(inName, inName, sNextForeignID.fetch_add(1), sNextForeignID.fetch_add(1));
}

tMidiRef CConsoleSimulator::AddForeignDestination(const std::string& inName)
{
    return mPlatform->CreateDestination(inName, inName, sNextForeignID.fetch_add(1), sNextForeignID.fetch_add(1),
                                        CVirtualMidiPlatform::tReceiver());
}

bool CConsoleSimulator::WaitIdle(int inTimeoutMs)
{
    return WaitUntil(
        [this]() {
            for (const std::unique_ptr<CSimulatedConsole>& console : mConsoles) {
                if (!console->IsIdle())
                    return false;
            }
            // Every reply is queued by now; let it reach the host.
            mPlatform->Flush();
            return true;
        },
        inTimeoutMs);
}

} // namespace NKDATest
