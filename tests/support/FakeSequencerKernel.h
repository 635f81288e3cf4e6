#pragma once

#include "AlsaSequencer.h"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NKDATest {

// A stand-in for the kernel's ALSA sequencer, with the rules that the ALSA
// backend meets on a real host with a USB-MIDI device:
// - a device port's output opens with the first subscription for writing; a
//   direct event to a port whose output is closed fails with -ENODEV;
// - a device port's output is the device's raw MIDI output, which one
//   opener holds at a time: while another program has the port open
//   directly, subscribing to it fails with -EBUSY (for reading, likewise
//   its input), and that program cannot open a port the sequencer holds;
// - a device port's output buffer holds kOutputBufferSize bytes; a
//   system-exclusive event goes in in pieces of kDumpPieceBytes, any other
//   message whole, until one does not fit: that one and the rest are
//   dropped, with a log line, and the writer is told success; the device
//   takes the bytes on a thread of its own;
// - a device's input reaches the clients subscribed for reading, in events
//   of at most kMaxEventBytes bytes (longer system-exclusive messages are
//   cut into several), events of different ports interleaved as they come;
// - a client's input queue holds kDefaultPoolCells cells unless the client
//   asks for more (up to kMaxPoolCells); an event takes one cell and one per
//   28 bytes of data; when one does not fit the queue overflows, and the
//   next read empties it and fails with -ENOSPC;
// - a device that is unplugged announces its ports' and its client's exit
//   and takes every subscription with it; plugged in again on the same card
//   it has the same client and port numbers, and no subscription;
// - the system client (0) announces on port 1; "Midi Through" (14:0) sends
//   out whatever is written to it.
// Clients reach it through NewClient(), as a process opens the sequencer.
class CFakeSequencerKernel
{
public:
    enum : size_t {
        kDefaultPoolCells = 200,
        kMaxPoolCells = 2000,
        kCellBytes = 28,
        kOutputBufferSize = 4096,
        kDumpPieceBytes = 32,
        kMaxEventBytes = 256
    };
    enum : int { kMidiThroughClient = 14, kFirstUserClient = 128 };

    // What a device port's output buffer hands to the device, on the
    // kernel's own thread, in order.
    typedef std::function<void(int inPort, const std::vector<uint8_t>& inBytes)> tDeviceSink;

    CFakeSequencerKernel();
    ~CFakeSequencerKernel();

    CFakeSequencerKernel(const CFakeSequencerKernel&) = delete;
    CFakeSequencerKernel& operator=(const CFakeSequencerKernel&) = delete;

    // A client handle as snd_seq_open gives one; it opens on Open.
    std::unique_ptr<CAlsaSequencer> NewClient();
    // Off: opening fails, as on a host without /dev/snd/seq.
    void SetAvailable(bool inAvailable);

    // A USB-MIDI device on sound card inCard: client 16 + 4 x card, named
    // inName, one duplex port per name. Returns the client number, -1 when
    // that card is in use.
    int PlugDevice(int inCard, const std::string& inName, const std::vector<std::string>& inPortNames,
                   tDeviceSink inSink);
    void UnplugDevice(int inClient);
    // MIDI bytes the device received on a port's input.
    void DeviceInput(int inClient, int inPort, const uint8_t* inBytes, size_t inLength);

    // Knobs. A held output takes in but hands nothing to the device; a held
    // input queues events without waking the reader. A broken client's
    // descriptor hangs up.
    void HoldOutput(int inClient, int inPort, bool inHold);
    void HoldInput(int inClient, bool inHold);
    void BreakClient(int inClient);
    // Another program opens a device port's raw MIDI both ways, as a
    // program that bypasses the sequencer does; false (EBUSY) when the
    // sequencer holds either way open for a subscriber.
    bool OpenRawMidi(int inClient, int inPort);
    void CloseRawMidi(int inClient, int inPort);
    // Runs in the middle of every port listing, after the ports were read.
    void SetListHook(std::function<void()> inHook);

    // What happened.
    std::vector<int> GetUserClients() const;
    size_t GetInputPool(int inClient) const;
    size_t GetBufferedOutput(int inClient, int inPort) const;
    // Bytes dropped from the port's output, and the kernel's log lines.
    size_t GetDroppedOutput(int inClient, int inPort) const;
    size_t GetOverrunLogLines() const;
    bool IsOutputOpen(int inClient, int inPort) const;
    // Every port of a device or of Midi Through whose output is open, as
    // client and port, in order.
    std::vector<std::pair<int, int>> GetOpenOutputs() const;
    size_t GetInputOverflows(int inClient) const;
    // Nothing moves any more: every buffer that is not held is drained and
    // every client has read and handled what it was given (a reader counts
    // as done when it asks for pending input and there is none).
    bool IsIdle() const;

    // For the client handles.
    int OpenClient();
    void CloseClient(int inClient);
    int SetClientName(int inClient, const std::string& inName);
    int SetInputPool(int inClient, size_t inCells);
    int CreatePort(int inClient, const std::string& inName, unsigned inCapability, unsigned inType);
    int DeletePort(int inClient, int inPort);
    int Subscribe(int inClient, int inSenderClient, int inSenderPort, int inDestClient, int inDestPort);
    int Unsubscribe(int inClient, int inSenderClient, int inSenderPort, int inDestClient, int inDestPort);
    int QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient, int inDestPort) const;
    void ListPorts(std::vector<CAlsaSequencer::stPort>& outPorts);
    int OutputDirect(int inClient, const snd_seq_event_t* inEvent);
    int Input(int inClient, snd_seq_event_t** outEvent);
    int InputPending(int inClient);
    int PollDescriptor(int inClient);

private:
    struct stQueued {
        snd_seq_event_t mEvent;
        std::vector<uint8_t> mData;
        size_t mCells = 0;
    };
    struct stPort {
        std::string mName;
        unsigned mCapability = 0;
        unsigned mType = 0;
        // Device ports.
        std::vector<uint8_t> mOutput;
        bool mHeld = false;
        size_t mDropped = 0;
        int mWriters = 0;
        int mReaders = 0;
        bool mRawOpen = false; // by another program
        snd_midi_event_t* mDecoder = nullptr;
        snd_midi_event_t* mEncoder = nullptr;
    };
    struct stClient {
        int mNumber = 0;
        std::string mName;
        bool mUser = false;
        bool mDevice = false;
        std::map<int, stPort> mPorts;
        tDeviceSink mSink;
        // User clients.
        std::deque<stQueued> mQueue;
        size_t mPool = kDefaultPoolCells;
        size_t mUsed = 0;
        bool mOverflow = false;
        size_t mOverflows = 0;
        std::deque<stQueued> mRead;
        stQueued mCurrent;
        bool mReaderBusy = false;
        int mPipe[2] = {-1, -1};
        bool mSignalled = false;
        bool mHeld = false;
    };
    struct stSubscription {
        snd_seq_addr_t mSender;
        snd_seq_addr_t mDest;
    };

    stClient* FindClient(int inClient);
    const stClient* FindClient(int inClient) const;
    stPort* FindPort(int inClient, int inPort);
    const stPort* FindPort(int inClient, int inPort) const;
    void AddSystemClients();
    void RemovePortLocked(stClient& ioClient, int inPort);
    void AnnounceLocked(int inType, int inClient, int inPort);
    int DeliverLocked(const snd_seq_event_t& inEvent, const uint8_t* inData, size_t inLength, snd_seq_addr_t inDest);
    void SendToSubscribersLocked(const snd_seq_event_t& inEvent, const uint8_t* inData, size_t inLength);
    void SignalLocked(stClient& ioClient);
    void FreePort(stPort& ioPort);
    void Drain();

    mutable std::mutex mLock;
    std::condition_variable mOutputWaiting;
    std::map<int, std::unique_ptr<stClient>> mClients;
    std::vector<stSubscription> mSubscriptions;
    bool mAvailable;
    size_t mOverrunLines;
    int mDelivering;
    std::function<void()> mListHook;
    bool mQuit;
    std::thread mDrainer;
};

} // namespace NKDATest
