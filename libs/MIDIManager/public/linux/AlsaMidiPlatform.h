#pragma once

#include "AlsaSequencer.h"
#include "MidiPlatform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct snd_midi_event;
struct snd_seq_event;

// The host's MIDI ports through the ALSA sequencer. Sources are the ports
// that can be read and subscribed, destinations those that can be written and
// subscribed; our own client and the system client are left out. The ALSA
// client that owns a port is its device (unique id: the client number) and
// the port its entity. When the sequencer cannot be opened the host simply
// has no MIDI ports and no client can be created.
//
// A port that goes away and comes back (a USB device re-enumerating keeps
// its client and port numbers) is a new endpoint with a reference of its own.
// An input overrun loses the sequencer's notices with the rest of the input:
// the ports are then listed again, and those gone, or back without our
// subscriptions, are reported as removed. When the sequencer stops
// answering, every port is reported as removed.
class CAlsaMidiPlatform : public CMidiPlatform
{
public:
    // The kernel gives a USB-MIDI port this much output buffer at least and
    // drops, without telling the writer, what does not fit. One write takes
    // half of it, so that it fits while the device still takes in another.
    enum : uint32_t { kDeviceOutputBuffer = 4096, kLongestWrite = kDeviceOutputBuffer / 2 };
    // The kernel's largest input queue for a client, in cells (its default
    // is 200: under 5 KB of system-exclusive data).
    enum : size_t { kInputPoolCells = 2000 };

    explicit CAlsaMidiPlatform(const char* inSequencerName = "default");
    explicit CAlsaMidiPlatform(std::unique_ptr<CAlsaSequencer> inSequencer);
    ~CAlsaMidiPlatform() override;

    bool IsOpen() const { return mOpen; }

    int GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo) override;
    int FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo) override;
    uint32_t GetMaxSendLength() const override { return kLongestWrite; }

    // The MIDI bytes of one sequencer event: a system-exclusive chunk as it
    // stands; a quarter frame, which the sequencer hands over as an event of
    // its own, as F1 dd; any other message through the decoder into
    // ioBuffer. False for events that carry no MIDI message.
    static bool EventBytes(const snd_seq_event* inEvent, snd_midi_event* inDecoder, unsigned char (&ioBuffer)[16],
                           const unsigned char*& outBytes, size_t& outLength);

protected:
    tMidiRef ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount) override;
    int OpenClient(const std::string& inName) override;
    int CreateNativePort(tMidiRef inPort, bool inInput, const std::string& inName) override;
    void DisposeNativePort(tMidiRef inPort) override;
    int ConnectNative(tMidiRef inPort, tMidiRef inEndpoint) override;
    void DisconnectNative(tMidiRef inPort, tMidiRef inEndpoint) override;
    int SendNative(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList) override;

private:
    struct stEndpoint {
        tMidiRef mRef = 0;
        bool mSource = false;
        int mClient = 0;
        int mPort = 0;
        std::string mName;
        std::string mClientName;
        bool mRemoved = false;
    };

    void Start();
    void Refresh();
    const stEndpoint* Find(tMidiRef inRef) const;
    // The sequencer port number of one of our ports, -1 when unknown; under mLock.
    int PortNumber(tMidiRef inPort) const;
    tMidiRef RefOf(bool inSource, int inClient, int inPort) const;
    void FillInfo(const stEndpoint& inEndpoint, stMidiObjectInfo& outInfo) const;
    void ReadLoop();
    void HandleEvent(const snd_seq_event* inEvent);
    void HandleAnnounce(const snd_seq_event* inEvent);
    void Reconcile();
    void RemoveEndpoints(int inClient, int inPort);
    void ReportBroken(const char* inWhat, int inError);

    std::unique_ptr<CAlsaSequencer> mSeq;
    bool mOpen;
    int mClientID;
    int mAnnouncePort;
    bool mNamed;
    int mWakeFd;
    snd_midi_event* mEncoder;
    snd_midi_event* mDecoder;
    std::thread mThread;

    // Guards the endpoint list, the generations and the port numbers.
    mutable std::mutex mLock;
    std::vector<stEndpoint> mEndpoints;
    // How often each client:port went away: part of its endpoints' refs.
    std::map<int, uint32_t> mGenerations;
    std::map<tMidiRef, int> mPortNumbers;
    std::map<int, tMidiRef> mPortRefs;
    // Our ports' subscriptions: port and endpoint.
    std::vector<std::pair<tMidiRef, tMidiRef>> mConnections;
    bool mBroken;

    // Read thread only. Input overruns so far, and the overrun after which
    // each source started a new system-exclusive message.
    uint64_t mOverruns;
    std::map<tMidiRef, uint64_t> mSynced;

    // One sender at a time: direct output and the encoder share state.
    std::mutex mSendLock;
};
