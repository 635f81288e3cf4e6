#pragma once

#include "SimulatedConsole.h"

#include <mutex>
#include <vector>

namespace NKDATest {

// The console's clock and diagnostics messages (group 21, sub-group 01):
//   CSimulatedClock& clock = console.AddService<CSimulatedClock>();
// It records the clock frames (0x00), unique-id frames (0x04) and
// diagnostics echoes (0x31) the host sends, and sends, when a test asks,
// the time request (0x05) and the diagnostics message (0x30) a console sends
// on its own.
class CSimulatedClock : public CSimulatedConsoleService
{
public:
    enum : uint8_t {
        kSetDateTime = 0x00,
        kSetUniqueId = 0x04,
        kTimeRequest = 0x05,
        kDiagnostics = 0x30,
        kDiagnosticsEcho = 0x31
    };

    explicit CSimulatedClock(CSimulatedConsole& inConsole);

    std::vector<tBytes> GetClockFrames() const;
    std::vector<tBytes> GetUniqueIdFrames() const;
    std::vector<tBytes> GetEchoes() const;
    void ClearLog();

    // F0 7D 7F 21 01 05 cs F7; inLength other than 8 pads or cuts before the
    // checksum.
    static tBytes TimeRequest(size_t inLength = 8);
    // F0 7D 7F 21 01 30 n, n packed bytes, cs F7.
    static tBytes Diagnostics(const tBytes& inPacked);
    // Sends a frame from the console's control port, outside the knobs.
    void SendFromConsole(const tBytes& inFrame);

private:
    void Record(uint8_t inCommand, const tBytes& inFrame);

    CSimulatedConsole& mConsole;
    mutable std::mutex mLock;
    std::vector<tBytes> mClock;
    std::vector<tBytes> mUniqueId;
    std::vector<tBytes> mEchoes;
};

} // namespace NKDATest
