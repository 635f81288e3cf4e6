/*
 * Builds the test rig that the host's MIDI manager talks to: simulated consoles on a
 * CVirtualMidiPlatform, and optionally a fake ALSA sequencer where a bridge turns each console
 * into a USB-MIDI device. UseFakeAlsa must come before Start, because Start attaches a console to
 * the bridge only if the bridge exists then. Install hands the ALSA platform to CMidiManager when
 * it exists, otherwise the virtual one. WaitIdle polls the consoles, flushes the platform and asks
 * the kernel in turn.
 */
#include "ConsoleSimulator.h"

#include "MidiManager.h"
#include "TestWait.h"

#include <atomic>

namespace NKDATest {

namespace {

// Shared by every simulator in the process; each foreign port draws two IDs from it, atomically,
// so no two ports get the same ID.
std::atomic<int32_t> sNextForeignID(0x46520000);

} // namespace

CConsoleSimulator::CConsoleSimulator()
    : mPlatform(new CVirtualMidiPlatform())
    , mNames(CFakeUsbMidiBridge::kNamesNumbered)
    , mInstalled(false)
{
}

CConsoleSimulator::~CConsoleSimulator()
{
    // Uninstall comes first so that CMidiManager no longer points at a platform that is about to
    // be destroyed.
    Uninstall();
    // The consoles first, their devices unplugged.
    if (mBridge) {
        for (const std::unique_ptr<CSimulatedConsole>& console : mConsoles)
            mBridge->Detach(*console);
    }
    mConsoles.clear();
    // The ALSA platform holds a client of mKernel, and the bridge refers to both mKernel and
    // mPlatform, so they are reset before the objects they use.
    mAlsa.reset();
    mBridge.reset();
    mKernel.reset();
    mPlatform.reset();
}

void CConsoleSimulator::UseFakeAlsa(CFakeUsbMidiBridge::tPortNames inNames)
{
    // A second call does nothing, keeping the first choice of names and the existing kernel.
    if (mKernel)
        return;
    mNames = inNames;
    mKernel.reset(new CFakeSequencerKernel());
    mBridge.reset(new CFakeUsbMidiBridge(*mKernel, *mPlatform));
    mAlsa.reset(new CAlsaMidiPlatform(mKernel->NewClient()));
}

// PlugDevice gives card c the client 16 + 4 * c, so console 0 (card 1) maps to 20 and console 2
// maps to 28; it returns -1 with no fake kernel, a bad index or an unplugged console.
int CConsoleSimulator::GetDeviceClient(size_t inIndex) const
{
    // Cards count from 1, as beside a host's own sound card.
    return mKernel && inIndex < mConsoles.size() && mConsoles[inIndex]->IsConnected()
               ? 16 + 4 * static_cast<int>(inIndex + 1)
               : -1;
}

void CConsoleSimulator::Install()
{
    CMidiManager::SetPlatform(mAlsa ? static_cast<CMidiPlatform*>(mAlsa.get()) : mPlatform.get());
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
    // The console is numbered by its 1-based position, which the bridge receives as its card.
    mConsoles.emplace_back(new CSimulatedConsole(*mPlatform, inConfig));
    if (mBridge)
        mBridge->Attach(*mConsoles.back(), static_cast<int>(mConsoles.size()), mNames);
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
    // The predicate reruns until it holds or the timeout passes, so Flush is repeated on each poll
    // until every console is idle and the kernel is drained.
    return WaitUntil(
        [this]() {
            for (const std::unique_ptr<CSimulatedConsole>& console : mConsoles) {
                if (!console->IsIdle())
                    return false;
            }
            // Every reply is queued by now; let it reach the host.
            mPlatform->Flush();
            // Through the sequencer: nothing left in a device's output
            // buffer, and the host has read all its input.
            return !mKernel || mKernel->IsIdle();
        },
        inTimeoutMs);
}

} // namespace NKDATest
