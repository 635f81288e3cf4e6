/*
 * Carries out CAlsaSequencer's operations on one alsa-lib sequencer handle opened under a name,
 * "default" unless given. Port calls take our own port number and the other side's client and
 * port, matching alsa-lib's addressing.
 */
#pragma once

#include "AlsaSequencer.h"

#include <string>

// alsa-lib's snd_seq_t is this struct; declaring it here keeps alsa-lib's headers out of this
// header.
struct _snd_seq;

// The host's sequencer through alsa-lib. A host without one (no /dev/snd)
// fails Open without a word on stderr; alsa-lib's error printing is quieted
// for that probe only.
class CAlsaLibSequencer : public CAlsaSequencer
{
public:
    explicit CAlsaLibSequencer(const std::string& inName = "default");
    ~CAlsaLibSequencer() override;

    // Copying is deleted, so no two objects share one sequencer handle.
    CAlsaLibSequencer(const CAlsaLibSequencer&) = delete;
    CAlsaLibSequencer& operator=(const CAlsaLibSequencer&) = delete;

    int Open() override;
    int ClientId() override;
    int SetClientName(const std::string& inName) override;
    int SetInputPool(size_t inCells) override;
    int CreatePort(const std::string& inName, unsigned inCapability, unsigned inType) override;
    int DeletePort(int inPort) override;
    int ConnectFrom(int inOurPort, int inClient, int inPort) override;
    int DisconnectFrom(int inOurPort, int inClient, int inPort) override;
    int ConnectTo(int inOurPort, int inClient, int inPort) override;
    int DisconnectTo(int inOurPort, int inClient, int inPort) override;
    int QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient, int inDestPort) override;
    void ListPorts(std::vector<stPort>& outPorts) override;
    int OutputDirect(snd_seq_event* inEvent) override;
    int Input(snd_seq_event** outEvent) override;
    int InputPending() override;
    int PollDescriptors(std::vector<pollfd>& outFds) override;

private:
    std::string mName;
    _snd_seq* mSeq;
};
