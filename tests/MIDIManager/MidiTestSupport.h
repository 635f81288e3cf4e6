/*
 * Shared helpers for the MIDI manager tests. Hex and SysEx build readable text and test frames,
 * and CRecordingConsumer turns each consumer callback into one line of text. CMidiFixture gives
 * each test a fresh virtual platform and installs it before the manager is created. Endpoints are
 * added through AddSource and AddDestination. Feed pushes packets through a source and waits for
 * them to be delivered.
 */
#pragma once

#include "MidiConsumer.h"
#include "MidiManager.h"
#include "VirtualMidiPlatform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NMidiTest {

inline std::string Hex(const uint8_t* inData, size_t inLength)
{
    std::string text;
    // Room for a space, two hex digits and the terminator, as in " 7F".
    char byte[4];
    for (size_t i = 0; i < inLength; ++i) {
        // Only the first byte has no leading space, so {0x90, 0x40} gives "90 40".
        std::snprintf(byte, sizeof(byte), i ? " %02X" : "%02X", inData[i]);
        text += byte;
    }
    return text;
}

// F0, inLength - 2 data bytes, F7.
inline std::vector<uint8_t> SysEx(size_t inLength)
{
    // inLength must be at least 1. A length of 2 gives F0 F7; a length of 1 gives the single byte
    // F7, because back() overwrites front().
    std::vector<uint8_t> message(inLength);
    message.front() = 0xF0;
    for (size_t i = 1; i + 1 < inLength; ++i)
        message[i] = static_cast<uint8_t>(i & 0x7F);
    message.back() = 0xF7;
    return message;
}

// Records every call as one line of text; system-exclusive bytes are kept
// apart. Optionally shares a log with other consumers to show their order.
class CRecordingConsumer : public CMidiConsumer
{
public:
    // A shared lock must be passed whenever a shared log is, because Add locks *mSharedLock as
    // soon as mSharedLog is set.
    explicit CRecordingConsumer(const std::string& inTag = std::string(),
                                std::vector<std::string>* inSharedLog = nullptr, std::mutex* inSharedLock = nullptr)
        : CMidiConsumer(L"Recorder")
        , mTag(inTag)
        , mSharedLog(inSharedLog)
        , mSharedLock(inSharedLock)
    {
    }

    // Channel messages become lines such as "NoteOn 1 ch0 40 7F @0": device, channel, two data
    // bytes and time.
    void NoteOn(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override { Channel("NoteOn", d, c, a, b, t); }
    void NoteOff(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override
    {
        Channel("NoteOff", d, c, a, b, t);
    }
    void KeyPressure(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override
    {
        Channel("KeyPressure", d, c, a, b, t);
    }
    void ControlChange(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override
    {
        Channel("ControlChange", d, c, a, b, t);
    }
    void ProgramChange(uint32_t d, uint8_t c, uint8_t a, uint64_t t) override
    {
        // One-data-byte messages pad a 0, so the line still shows two bytes, as in "ProgramChange
        // 1 ch0 05 00 @0".
        Channel("ProgramChange", d, c, a, 0, t);
    }
    void ChannelPressure(uint32_t d, uint8_t c, uint8_t a, uint64_t t) override
    {
        Channel("ChannelPressure", d, c, a, 0, t);
    }
    void PitchBend(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override
    {
        Channel("PitchBend", d, c, a, b, t);
    }
    void SystemExclusive(uint32_t d, const uint8_t* inData, uint32_t inLength, uint64_t t) override
    {
        // The hook runs before anything is recorded and outside mLock, so it may block the read
        // thread or call Calls() without deadlocking.
        if (mOnSysEx)
            mOnSysEx();
        {
            std::lock_guard<std::mutex> guard(mLock);
            // The bytes go to Messages(), while the call line keeps only the length.
            mSysEx.emplace_back(inData, inData + inLength);
        }
        Add("SysEx " + std::to_string(d) + " len=" + std::to_string(inLength) + " @" + std::to_string(t));
    }
    void SystemCommon(uint32_t d, uint8_t s, uint8_t a, uint8_t b, uint64_t t) override
    {
        const uint8_t bytes[] = {s, a, b};
        Add("SystemCommon " + std::to_string(d) + " " + Hex(bytes, 3) + " @" + std::to_string(t));
    }
    void SystemRealTime(uint32_t d, uint8_t s, uint64_t t) override
    {
        Add("SystemRealTime " + std::to_string(d) + " " + Hex(&s, 1) + " @" + std::to_string(t));
    }
    void DeviceOpen(uint32_t d, tMIDIDeviceType inType) override
    {
        Add("DeviceOpen " + std::to_string(d) + " " + std::to_string(inType));
    }
    void DeviceClose(uint32_t d, tMIDIDeviceType inType) override
    {
        Add("DeviceClose " + std::to_string(d) + " " + std::to_string(inType));
    }

    // Returns a copy taken under the lock, so a caller can read it while the read thread keeps
    // appending.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mCalls;
    }
    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mSysEx;
    }
    size_t CallCount()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mCalls.size();
    }

    // Runs at the start of SystemExclusive, on the read thread.
    std::function<void()> mOnSysEx;

private:
    void Channel(const char* inName, uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t)
    {
        const uint8_t bytes[] = {a, b};
        Add(std::string(inName) + " " + std::to_string(d) + " ch" + std::to_string(c) + " " + Hex(bytes, 2) + " @" +
            std::to_string(t));
    }
    // The consumer's own lock is released before the shared lock is taken, so the two are never
    // held together.
    void Add(const std::string& inLine)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mCalls.push_back(inLine);
        }
        if (mSharedLog) {
            std::lock_guard<std::mutex> guard(*mSharedLock);
            mSharedLog->push_back(mTag + ": " + inLine);
        }
    }

    std::string mTag;
    std::vector<std::string>* mSharedLog;
    std::mutex* mSharedLock;
    std::mutex mLock;
    std::vector<std::string> mCalls;
    std::vector<std::vector<uint8_t>> mSysEx;
};

// A virtual host whose endpoints a test creates before asking for the
// manager, which lists them once.
class CMidiFixture : public ::testing::Test
{
protected:
    // Each test gets a new platform, so no endpoint or unique ID carries over from an earlier
    // test.
    void SetUp() override
    {
        mPlatform.reset(new CVirtualMidiPlatform());
        CMidiManager::SetPlatform(mPlatform.get());
    }
    // The manager is destroyed before the platform it was given is cleared and freed.
    void TearDown() override
    {
        CMidiManager::Destroy();
        CMidiManager::SetPlatform(nullptr);
        mPlatform.reset();
    }

    CMidiManager& Manager() { return *CMidiManager::Instance(); }

    // The fourth argument, 1000, is the parent device ID that the manager reports, for example
    // through GetInParentDeviceID.
    tMidiRef AddSource(const std::string& inName, const std::string& inDevice = "KX-1600")
    {
        const tMidiUniqueID id = mNextID++;
        return mPlatform->CreateSource(inName, inDevice, id, 1000);
    }
    tMidiRef AddDestination(const std::string& inName, CVirtualMidiPlatform::tReceiver inReceiver = nullptr)
    {
        const tMidiUniqueID id = mNextID++;
        return mPlatform->CreateDestination(inName, "KX-1600", id, 1000, std::move(inReceiver));
    }

    // Feeds one list of packets, all stamped inTime, and waits until it is
    // delivered.
    void Feed(tMidiRef inSource, const std::vector<std::vector<uint8_t>>& inPackets, uint64_t inTime = 0)
    {
        std::vector<stMidiPacket> packets;
        for (const std::vector<uint8_t>& bytes : inPackets)
            packets.push_back(stMidiPacket{inTime, static_cast<uint16_t>(bytes.size()), bytes.data()});
        // A failed ASSERT here returns only from Feed; the calling test carries on.
        ASSERT_EQ(0, mPlatform->FeedSource(inSource,
                                           stMidiPacketList{static_cast<uint32_t>(packets.size()), packets.data()}));
        mPlatform->Flush();
    }

    std::unique_ptr<CVirtualMidiPlatform> mPlatform;
    // Unique IDs start at 1 and are never repeated, because the platform refuses to create an
    // endpoint under an ID that is already in use.
    tMidiUniqueID mNextID = 1;
};

} // namespace NMidiTest
