#pragma once

#include "SimulatedConsole.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace NKDATest {

// The console's meter stream: console.AddService<CSimulatedMeters>().
// Metering on (misc 0x19) starts the stream and off stops it; a point change
// (misc 0x18) is taken and reported in the frames that follow. Frames are
// 96 bytes (command 0x10, 74 meters) on a KX-1600 and 128 bytes (command
// 0x11, 102 meters) on a KX-2400, by the console's model code.
//
// With a rate set, a thread of the service sends frames at that rate while
// metering is on; with rate 0 (the default) frames go only when a test calls
// SendFrame, so a test decides exactly when each one arrives.
class CSimulatedMeters : public CSimulatedConsoleService
{
public:
    explicit CSimulatedMeters(CSimulatedConsole& inConsole);
    ~CSimulatedMeters() override;

    // The model's meter count and the frame's command and length.
    int MeterCount() const;

    // Frames per second while metering is on; 0 stops the service's own stream.
    void SetRate(unsigned inFramesPerSecond);
    // Level bytes, 0 to 255 (255 = full scale); meters beyond the vector send 0.
    void SetLevels(const std::vector<uint8_t>& inLevels);
    void SetLevel(int inMeter, uint8_t inLevel);
    // The three point bytes of the next frames, as they are (a test may put
    // any byte there).
    void SetPoints(uint8_t inFullCh, uint8_t inSimpleCh, uint8_t inMaster);
    void GetPoints(uint8_t outPoints[3]) const;

    // The frame the console would send now, and sending it (whether metering
    // is on or not). -1 when the console is gone.
    tBytes BuildFrame() const;
    int SendFrame();

    bool IsMeteringOn() const;
    // Metering on and off requests received, in order (true = on).
    std::vector<bool> GetControlLog() const;
    // Point changes received (each the three points).
    std::vector<tBytes> GetPointLog() const;
    unsigned long GetFramesSent() const;

    // Builds a meter frame from its parts, with its checksum, as the console
    // does: for tests that feed the host frames of their own.
    static tBytes BuildMeterFrame(uint8_t inCommand, uint8_t inDevice, const uint8_t inPoints[3],
                                  const std::vector<uint8_t>& inLevels, int inMeterCount);

private:
    void Run();

    CSimulatedConsole& mConsole;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    bool mOn;
    bool mQuit;
    unsigned mRate;
    std::vector<uint8_t> mLevels;
    uint8_t mPoints[3];
    std::vector<bool> mControlLog;
    std::vector<tBytes> mPointLog;
    unsigned long mFramesSent;
    std::thread mThread;
};

} // namespace NKDATest
