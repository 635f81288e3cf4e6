/*
 * Records the clock, unique-id and diagnostics-echo frames that the host sends to a simulated
 * console, and builds the time-request and diagnostics frames that a console sends on its own. The
 * constructor registers one handler per recorded command. Each handler files its frame into one of
 * three logs under mLock, and the getters hand the test copies of those logs. The two frame
 * builders are static and only set the checksum; SendFromConsole then puts a frame out on the
 * control port without passing through the reply knobs.
 */
#include "SimulatedClock.h"

#include "TestFrames.h"

namespace NKDATest {

CSimulatedClock::CSimulatedClock(CSimulatedConsole& inConsole) : mConsole(inConsole)
{
    // Each lambda captures this, so the clock must live as long as the console. Console services
    // do, because the console keeps them in mServices.
    for (uint8_t command : {kSetDateTime, kSetUniqueId, kDiagnosticsEcho}) {
        inConsole.SetHandler(CSimulatedConsole::MiscKey(command),
                             [this, command](CSimulatedConsole&, const tBytes& frame) { Record(command, frame); });
    }
}

void CSimulatedClock::Record(uint8_t inCommand, const tBytes& inFrame)
{
    // Handlers run on the console's thread, or on the read thread when processing is inline, while
    // the test reads the logs on its own thread.
    std::lock_guard<std::mutex> guard(mLock);
    if (inCommand == kSetDateTime)
        mClock.push_back(inFrame);
    else if (inCommand == kSetUniqueId)
        mUniqueId.push_back(inFrame);
    else
        mEchoes.push_back(inFrame);
}

std::vector<tBytes> CSimulatedClock::GetClockFrames() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mClock;
}

std::vector<tBytes> CSimulatedClock::GetUniqueIdFrames() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mUniqueId;
}

std::vector<tBytes> CSimulatedClock::GetEchoes() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mEchoes;
}

void CSimulatedClock::ClearLog()
{
    std::lock_guard<std::mutex> guard(mLock);
    mClock.clear();
    mUniqueId.clear();
    mEchoes.clear();
}

tBytes CSimulatedClock::TimeRequest(size_t inLength)
{
    tBytes frame{0xF0, 0x7D, 0x7F, 0x21, 0x01, kTimeRequest};
    // The frame is cut or padded with zeros to inLength - 2 bytes, leaving room for the checksum
    // and F7. For example, 8 keeps the six header bytes and gives 8 bytes in all, and 10 adds two
    // zeros and gives 10.
    frame.resize(inLength > 2 ? inLength - 2 : 0, 0);
    frame.push_back(0);
    frame.push_back(0xF7);
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

tBytes CSimulatedClock::Diagnostics(const tBytes& inPacked)
{
    // The count byte keeps only the low seven bits of the size, so it stays a data byte.
    tBytes frame = Join({0xF0, 0x7D, 0x7F, 0x21, 0x01, kDiagnostics, static_cast<uint8_t>(inPacked.size() & 0x7F)},
                        inPacked, {0x00, 0xF7});
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

void CSimulatedClock::SendFromConsole(const tBytes& inFrame)
{
    mConsole.Send(inFrame);
}

} // namespace NKDATest
