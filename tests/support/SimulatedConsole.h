#pragma once

#include "VirtualMidiPlatform.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The simulator is the console's side of the link, written on its own: it
// keeps its own table of the protocol's bytes, letters and codes on purpose
// and never includes the host's KXProtocol.h, so that a wrong constant on the
// host shows up as a failing test instead of being shared by both sides.

namespace NKDATest {

typedef std::vector<uint8_t> tBytes;

// An ID tag that passes the host's test (2007-03-05 14:07:09) and one that
// does not (month 13, check byte right).
extern const std::array<uint8_t, 6> kValidIdTag;
extern const std::array<uint8_t, 6> kInvalidIdTag;

// Who a simulated console is. Texts must be 7-bit; their lengths go into one
// byte each, NUL included.
struct stConsoleConfig {
    uint8_t mModelCode = 6;       // 6 KX-1600, 7 KX-2400
    bool mRunsBootLoader = false; // the part it runs: firmware or boot loader
    std::string mName;            // model name in the replies; empty: "KX-1600" or "KX-2400"
    std::string mPortName;        // its MIDI device's name; empty: the model name
    std::string mFirmwareVersion = "1.50";
    uint32_t mFirmwareBuildId = 0x00012345;
    std::string mBootLoaderVersion = "BL1.02";
    uint32_t mBootLoaderBuildId = 0x00000678;
    std::string mUserName = "Front of House";
    std::array<uint8_t, 6> mIdTag = kValidIdTag;
    uint8_t mDeviceByte = 0x7F; // byte 2 of its replies
    // Its card's archive headers give a folder type '0', as a file's, the
    // path ending with '/' all the same; else type '5'.
    bool mFoldersAsFiles = false;

    std::string ModelName() const;
    std::string DeviceName() const;
};

class CSimulatedConsole;

// A piece of console behaviour with state of its own (a card, a firmware
// flash, ...). Its constructor registers its request handlers.
class CSimulatedConsoleService
{
public:
    virtual ~CSimulatedConsoleService() = default;
};

// One console on the virtual MIDI service: three sources (what the host reads)
// and three destinations (what the host writes), its control port first, then
// "Port 2" and "Port 3 (MTC)". It answers only what arrives on its control
// destination, one request at a time on a thread of its own, in order, and
// sends each message in a packet of its own (or split over several).
class CSimulatedConsole
{
public:
    enum : unsigned { kControlPort = 0, kPort2 = 1, kMTCPort = 2, kNumPorts = 3 };

    // Called on the console's thread with one complete request.
    typedef std::function<void(CSimulatedConsole& inConsole, const tBytes& inRequest)> tHandler;

    struct stReceived {
        unsigned mPort;
        tBytes mBytes;
    };

    CSimulatedConsole(CVirtualMidiPlatform& inPlatform, const stConsoleConfig& inConfig);
    ~CSimulatedConsole();

    CSimulatedConsole(const CSimulatedConsole&) = delete;
    CSimulatedConsole& operator=(const CSimulatedConsole&) = delete;

    stConsoleConfig GetConfig() const;
    void SetConfig(const stConsoleConfig& inConfig);

    // Ports. Disconnect removes all six, as unplugging does.
    bool IsConnected() const;
    void Disconnect();
    // After a Disconnect: the six ports come back under new references and
    // unique ids, as a USB device re-enumerates. False when still connected.
    bool Reconnect();
    tMidiRef GetSource(unsigned inPort) const { return mSources[inPort]; }
    tMidiRef GetDestination(unsigned inPort) const { return mDestinations[inPort]; }
    // Told, on the thread that made the change, once the ports are gone
    // (false) or back (true): for what carries the ports elsewhere.
    void SetConnectionObserver(std::function<void(bool inConnected)> inObserver);

    // Request keys: the request's bytes 1, 3, 4, ... (the device byte 2 is
    // skipped). The handler with the longest key that matches answers.
    static tBytes VersionGroupKey(uint8_t inCommand); // F0 7D dd 20 cmd
    static tBytes StorageKey(uint8_t inCommand);      // F0 7D dd 21 00 cmd
    static tBytes MiscKey(uint8_t inCommand);         // F0 7D dd 21 01 cmd
    static tBytes FileDumpKey(uint8_t inSubID);       // F0 7E dd 07 sub
    // An empty handler removes the key's handler.
    void SetHandler(const tBytes& inKey, tHandler inHandler);
    // The handler set for exactly that key (empty when none), so that a test
    // can wrap a service's handler.
    tHandler GetHandler(const tBytes& inKey) const;

    // Services live as long as the console; the first of a type is found.
    template <class T, class... A>
    T& AddService(A&&... inArgs)
    {
        std::unique_ptr<T> service(new T(*this, std::forward<A>(inArgs)...));
        T& ref = *service;
        std::lock_guard<std::mutex> guard(mLock);
        mServices.push_back(std::move(service));
        return ref;
    }
    template <class T>
    T* GetService()
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (const std::unique_ptr<CSimulatedConsoleService>& service : mServices) {
            if (T* found = dynamic_cast<T*>(service.get()))
                return found;
        }
        return nullptr;
    }

    // A reply from a handler, through the fault knobs below. With
    // inHasChecksum, byte len-2 is its checksum (and set here).
    void Reply(tBytes inFrame, bool inHasChecksum);
    // Sends the bytes as they are, in one packet, outside the fault knobs: for
    // messages the console starts itself and for tests. -1 when disconnected.
    int Send(const tBytes& inBytes, unsigned inPort = kControlPort);

    // The log: every complete system-exclusive message that reached any of
    // its destinations, and every reply sent (after the faults).
    std::vector<stReceived> GetReceived() const;
    std::vector<tBytes> GetRequests() const; // control port only
    size_t GetRequestCount() const;
    std::vector<tBytes> GetReplies() const;
    void ClearLog();
    // Off: nothing more is kept in the log (the counts go on), for long
    // runs (benchmarks), whose log would grow without end.
    void SetLogging(bool inOn);
    // Every complete message received so far, on any port, logged or not.
    size_t GetReceivedCount() const;
    // True when every request received so far has been answered.
    bool IsIdle() const;

    // Fault knobs; counts apply to the next replies, -1 to all from now on.
    void SetReplyLatency(int inMilliseconds);
    void DropReplies(int inCount);
    void CorruptChecksums(int inCount); // replies with a checksum only
    void DuplicateReplies(int inCount);
    void SetSplitSize(unsigned inBytes); // 0: one packet per message
    // Answers on the MIDI service's read thread instead of the console's own,
    // saving two thread hand-offs per request: for measuring the host with a
    // console that takes no time. Use without reply latency.
    void SetInlineProcessing(bool inInline);
    // Edits each reply before the other knobs; a reply left empty is dropped.
    void SetReplyFilter(std::function<void(tBytes&)> inFilter);

    // A slow console on a clock the test moves (milliseconds from 0), for
    // tests that must not race the real one: each reply is held until the
    // clock reaches its due time. With inOneAtATime the console works on one
    // reply at a time (each is due inMilliseconds after the later of the
    // clock and the reply before it), else every reply is due inMilliseconds
    // after the clock. 0 turns the knob off and sends what is held.
    void SetVirtualLatency(int inMilliseconds, bool inOneAtATime);
    // Moves the clock on (never back) and sends, in order, the replies that
    // are due by then.
    void AdvanceVirtualTime(uint64_t inMilliseconds);
    uint64_t GetVirtualTime() const;
    // The due time of the next reply held; false when none is.
    bool NextHeldReply(uint64_t& outMilliseconds) const;

    // The version-information reply this console gives: kind 0 describes its
    // firmware part, 1 its boot-loader part; the token bytes are echoed.
    static tBytes BuildVersionReply(const stConsoleConfig& inConfig, uint8_t inKind, const uint8_t* inTokenBytes);
    // XOR of bytes 1 to len-3 into byte len-2.
    static void SetChecksum(tBytes& ioFrame);

private:
    void Receive(unsigned inPort, const stMidiPacketList& inList);
    void Run();
    void Process(const tBytes& inRequest);
    void AnswerVersionRequest(const tBytes& inRequest);
    bool Take(int& ioCount);
    template <class T>
    void SetKnob(T& ioKnob, T inValue);
    void Transmit(const tBytes& inBytes, unsigned inSplit);
    void CreatePorts();

    CVirtualMidiPlatform& mPlatform;
    tMidiRef mSources[kNumPorts];
    tMidiRef mDestinations[kNumPorts];
    bool mConnected;
    tBytes mAssembly[kNumPorts]; // read thread only

    mutable std::mutex mLock;
    std::condition_variable mChanged;
    stConsoleConfig mConfig;
    std::map<tBytes, tHandler> mHandlers;
    std::vector<std::unique_ptr<CSimulatedConsoleService>> mServices;
    std::deque<tBytes> mPending;
    bool mBusy;
    bool mQuit;
    std::vector<stReceived> mReceived;
    std::vector<tBytes> mReplies;
    bool mLogging = true;
    size_t mReceivedCount = 0;

    int mLatencyMs;
    int mDrop;
    int mCorrupt;
    int mDuplicate;
    unsigned mSplit;
    bool mInline;
    std::function<void(tBytes&)> mFilter;
    std::function<void(bool)> mObserver;

    struct stHeld {
        uint64_t mDue;
        tBytes mFrame;
        unsigned mSplit;
        bool mDuplicate;
    };
    int mVirtualLatencyMs = 0;
    bool mOneAtATime = false;
    uint64_t mVirtualNow = 0;
    uint64_t mVirtualBusyUntil = 0;
    std::deque<stHeld> mHeld;

    std::thread mThread;
};

} // namespace NKDATest
