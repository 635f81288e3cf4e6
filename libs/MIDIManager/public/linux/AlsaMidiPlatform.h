#pragma once

#include "MidiPlatform.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _snd_seq;
struct snd_midi_event;
struct snd_seq_event;

// The host's MIDI ports through the ALSA sequencer. Sources are the ports
// that can be read and subscribed, destinations those that can be written and
// subscribed; our own client and the system client are left out. The ALSA
// client that owns a port is its device (unique id: the client number) and
// the port its entity. When the sequencer cannot be opened the host simply
// has no MIDI ports and no client can be created; alsa-lib's own error
// printing is silenced.
class CAlsaMidiPlatform : public CMidiPlatform
{
public:
    explicit CAlsaMidiPlatform(const char* inSequencerName = "default");
    ~CAlsaMidiPlatform() override;

    bool IsOpen() const { return mSeq != nullptr; }

    int GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo) override;
    int FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo) override;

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
    int ConnectNative(tMidiRef inPort, tMidiRef inSource) override;
    void DisconnectNative(tMidiRef inPort, tMidiRef inSource) override;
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

    void Refresh();
    const stEndpoint* Find(tMidiRef inRef) const;
    void FillInfo(const stEndpoint& inEndpoint, stMidiObjectInfo& outInfo) const;
    void ReadLoop();
    void HandleEvent(const snd_seq_event* inEvent);
    void HandleAnnounce(const snd_seq_event* inEvent);

    _snd_seq* mSeq;
    int mClientID;
    int mAnnouncePort;
    bool mNamed;
    int mWakeFd;
    snd_midi_event* mEncoder;
    snd_midi_event* mDecoder;
    std::thread mThread;

    // Guards the endpoint list and the port numbers.
    mutable std::mutex mLock;
    std::vector<stEndpoint> mEndpoints;
    std::map<tMidiRef, int> mPortNumbers;
    std::map<int, tMidiRef> mPortRefs;

    // One sender at a time: direct output and the encoder share state.
    std::mutex mSendLock;
};
