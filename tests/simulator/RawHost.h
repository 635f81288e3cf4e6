#pragma once

// The host's end of a simulated console's control port, straight on the
// virtual MIDI platform: frames go out exactly as written and the console's
// messages come back whole, in order. No MIDI manager, no host code.

#include "SimulatedConsole.h"
#include "TestFrames.h"
#include "TestWait.h"
#include "VirtualMidiPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace NKDATest {

// "F0 7D 7F ..." to bytes.
inline tBytes Hex(const std::string& inText)
{
    tBytes bytes;
    const char* at = inText.c_str();
    char* end = nullptr;
    for (;;) {
        const unsigned long value = std::strtoul(at, &end, 16);
        if (end == at)
            return bytes;
        bytes.push_back(static_cast<uint8_t>(value));
        at = end;
    }
}

inline std::string HexOf(const tBytes& inBytes)
{
    std::string text;
    char byte[4];
    for (uint8_t value : inBytes) {
        std::snprintf(byte, sizeof(byte), text.empty() ? "%02X" : " %02X", value);
        text += byte;
    }
    return text;
}

inline std::vector<std::string> HexOf(const std::vector<tBytes>& inFrames)
{
    std::vector<std::string> texts;
    for (const tBytes& frame : inFrames)
        texts.push_back(HexOf(frame));
    return texts;
}

// A card storage frame with device byte 7F: F0 7D 7F 21 00 command body
// checksum F7 (a request, or a reply from a console with that device byte).

inline tBytes Text(const std::string& inText, bool inTerminated = true)
{
    tBytes bytes(inText.begin(), inText.end());
    if (inTerminated)
        bytes.push_back(0);
    return bytes;
}

inline tBytes Concat(tBytes inFirst, const tBytes& inSecond)
{
    inFirst.insert(inFirst.end(), inSecond.begin(), inSecond.end());
    return inFirst;
}

class CRawHost
{
public:
    CRawHost(CVirtualMidiPlatform& inPlatform, CSimulatedConsole& inConsole)
        : mPlatform(inPlatform)
        , mConsole(inConsole)
        , mClient(0)
        , mOut(0)
        , mIn(0)
    {
        EXPECT_EQ(0, mPlatform.ClientCreate("raw host", nullptr, nullptr, mClient));
        EXPECT_EQ(0, mPlatform.OutputPortCreate(mClient, "out", mOut));
        EXPECT_EQ(0, mPlatform.InputPortCreate(mClient, "in", &CRawHost::Read, this, mIn));
        EXPECT_EQ(0, mPlatform.PortConnectSource(mIn, inConsole.GetSource(CSimulatedConsole::kControlPort)));
    }

    ~CRawHost() { mPlatform.ClientDispose(mClient); }

    CRawHost(const CRawHost&) = delete;
    CRawHost& operator=(const CRawHost&) = delete;

    void Send(const tBytes& inFrame)
    {
        const stMidiPacket packet{0, static_cast<uint16_t>(inFrame.size()), inFrame.data()};
        EXPECT_EQ(0, mPlatform.Send(mOut, mConsole.GetDestination(CSimulatedConsole::kControlPort),
                                    stMidiPacketList{1, &packet}));
    }

    // Waits until the console has answered all it was sent, and takes every
    // message that came back.
    std::vector<tBytes> Settle()
    {
        mPlatform.Flush();
        EXPECT_TRUE(WaitUntil([this]() { return mConsole.IsIdle(); }, 10000));
        mPlatform.Flush();
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<tBytes> messages(mMessages.begin(), mMessages.end());
        mMessages.clear();
        return messages;
    }

    std::vector<tBytes> Exchange(const tBytes& inFrame)
    {
        Send(inFrame);
        return Settle();
    }

    // The next message, waiting for it; empty after the time-out.
    tBytes Next(int inTimeoutMs = 10000)
    {
        std::unique_lock<std::mutex> guard(mLock);
        if (!mChanged.wait_for(guard, std::chrono::milliseconds(inTimeoutMs), [this]() { return !mMessages.empty(); }))
            return tBytes();
        tBytes message = mMessages.front();
        mMessages.pop_front();
        return message;
    }

private:
    static void Read(const stMidiPacketList& inList, void* inContext)
    {
        CRawHost* host = static_cast<CRawHost*>(inContext);
        for (uint32_t p = 0; p < inList.mNumPackets; ++p) {
            const stMidiPacket& packet = inList.mPackets[p];
            for (uint16_t i = 0; i < packet.mLength; ++i) {
                const uint8_t byte = packet.mData[i];
                if (byte == 0xF0)
                    host->mAssembly.clear();
                else if (host->mAssembly.empty())
                    continue;
                host->mAssembly.push_back(byte);
                if (byte != 0xF7)
                    continue;
                {
                    std::lock_guard<std::mutex> guard(host->mLock);
                    host->mMessages.push_back(host->mAssembly);
                }
                host->mChanged.notify_all();
                host->mAssembly.clear();
            }
        }
    }

    CVirtualMidiPlatform& mPlatform;
    CSimulatedConsole& mConsole;
    tMidiRef mClient;
    tMidiRef mOut;
    tMidiRef mIn;
    tBytes mAssembly; // read thread only
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<tBytes> mMessages;
};

} // namespace NKDATest
