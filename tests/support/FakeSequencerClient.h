/*
 * Declares the fake client handle that implements CAlsaSequencer over a shared
 * CFakeSequencerKernel, one per simulated snd_seq_open.
 */
#pragma once

#include "AlsaSequencer.h"

namespace NKDATest {

class CFakeSequencerKernel;

// One process's handle on the fake sequencer, as snd_seq_open gives it.
class CFakeSequencerClient : public CAlsaSequencer
{
public:
    // Holds only a reference, so the kernel must outlive the handle; the handle is not opened
    // until Open is called.
    explicit CFakeSequencerClient(CFakeSequencerKernel& inKernel);
    ~CFakeSequencerClient() override;

    CFakeSequencerClient(const CFakeSequencerClient&) = delete;
    CFakeSequencerClient& operator=(const CFakeSequencerClient&) = delete;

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
    CFakeSequencerKernel& mKernel;
    // Kernel client number, -1 until Open succeeds; the destructor closes it only when it is set.
    int mClient;
};

} // namespace NKDATest
