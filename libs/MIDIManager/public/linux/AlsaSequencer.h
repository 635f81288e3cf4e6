#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <poll.h>

struct snd_seq_event;

// The sequencer calls the ALSA backend makes, one client's worth, so that the
// backend can run over the kernel (CAlsaLibSequencer) or over a stand-in
// that keeps the kernel's rules. Results follow alsa-lib: 0 or a number on
// success, a negative errno on failure.
class CAlsaSequencer
{
public:
    struct stPort {
        int mClient = 0;
        int mPort = 0;
        unsigned mCapability = 0;
        std::string mName;
        std::string mClientName;
    };

    virtual ~CAlsaSequencer() = default;

    // Opens the client; every other call needs an open client.
    virtual int Open() = 0;
    virtual int ClientId() = 0;
    virtual int SetClientName(const std::string& inName) = 0;
    // Cells of the kernel's input queue for this client.
    virtual int SetInputPool(size_t inCells) = 0;

    // A port of our own: its number.
    virtual int CreatePort(const std::string& inName, unsigned inCapability, unsigned inType) = 0;
    virtual int DeletePort(int inPort) = 0;
    // Subscriptions of our port to (from) another client's port.
    virtual int ConnectFrom(int inOurPort, int inClient, int inPort) = 0;
    virtual int DisconnectFrom(int inOurPort, int inClient, int inPort) = 0;
    virtual int ConnectTo(int inOurPort, int inClient, int inPort) = 0;
    virtual int DisconnectTo(int inOurPort, int inClient, int inPort) = 0;
    // 0 while that subscription exists; -ENOENT once it has gone (the kernel
    // ends a port's subscriptions with the port), -EINVAL when the sending
    // port itself is gone.
    virtual int QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient, int inDestPort) = 0;

    // Every port of every client, in client and port order.
    virtual void ListPorts(std::vector<stPort>& outPorts) = 0;

    // One event, straight to its destination.
    virtual int OutputDirect(snd_seq_event* inEvent) = 0;
    // The next event; it stays valid until the next call. -ENOSPC when the
    // kernel's input queue overflowed and dropped events.
    virtual int Input(snd_seq_event** outEvent) = 0;
    // Events already read from the kernel and not yet handed out.
    virtual int InputPending() = 0;
    // The descriptors that become readable when input arrives.
    virtual int PollDescriptors(std::vector<pollfd>& outFds) = 0;
};
