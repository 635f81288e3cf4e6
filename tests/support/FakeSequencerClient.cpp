/*
 * Implements the sequencer handle by forwarding each call to the shared CFakeSequencerKernel under
 * the client number that Open obtained. Until Open succeeds that number is -1, which the kernel
 * does not know, so a call naming it fails there: SetClientName and CreatePort with -ENOENT, for
 * example. QuerySubscription and ListPorts ignore the number.
 */
#include "FakeSequencerClient.h"

#include "FakeSequencerKernel.h"

#include <cerrno>

namespace NKDATest {

CFakeSequencerClient::CFakeSequencerClient(CFakeSequencerKernel& inKernel) : mKernel(inKernel), mClient(-1)
{
}

CFakeSequencerClient::~CFakeSequencerClient()
{
    // Closing removes every port of the client and announces its exit to announce subscribers.
    if (mClient >= 0)
        mKernel.CloseClient(mClient);
}

// Repeating Open is harmless. On failure the kernel's negative code, such as -ENOENT while the
// kernel is unavailable, is returned and mClient stays -1.
int CFakeSequencerClient::Open()
{
    if (mClient >= 0)
        return 0;
    const int client = mKernel.OpenClient();
    if (client < 0)
        return client;
    mClient = client;
    return 0;
}

int CFakeSequencerClient::ClientId()
{
    return mClient >= 0 ? mClient : -EBADFD;
}

int CFakeSequencerClient::SetClientName(const std::string& inName)
{
    return mKernel.SetClientName(mClient, inName);
}

int CFakeSequencerClient::SetInputPool(size_t inCells)
{
    return mKernel.SetInputPool(mClient, inCells);
}

int CFakeSequencerClient::CreatePort(const std::string& inName, unsigned inCapability, unsigned inType)
{
    return mKernel.CreatePort(mClient, inName, inCapability, inType);
}

int CFakeSequencerClient::DeletePort(int inPort)
{
    return mKernel.DeletePort(mClient, inPort);
}

int CFakeSequencerClient::ConnectFrom(int inOurPort, int inClient, int inPort)
{
    // Our port is the destination and the requester is ourselves, so our port needs only the WRITE
    // capability, while the other port also needs SUBS_READ.
    return mKernel.Subscribe(mClient, inClient, inPort, mClient, inOurPort);
}

int CFakeSequencerClient::DisconnectFrom(int inOurPort, int inClient, int inPort)
{
    return mKernel.Unsubscribe(mClient, inClient, inPort, mClient, inOurPort);
}

int CFakeSequencerClient::ConnectTo(int inOurPort, int inClient, int inPort)
{
    // Our port is the sender here, so it needs READ; the other port needs WRITE and SUBS_WRITE.
    return mKernel.Subscribe(mClient, mClient, inOurPort, inClient, inPort);
}

int CFakeSequencerClient::DisconnectTo(int inOurPort, int inClient, int inPort)
{
    return mKernel.Unsubscribe(mClient, mClient, inOurPort, inClient, inPort);
}

int CFakeSequencerClient::QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient, int inDestPort)
{
    // Any pair of ports can be asked about, not only ones belonging to this client.
    return mKernel.QuerySubscription(inSenderClient, inSenderPort, inDestClient, inDestPort);
}

void CFakeSequencerClient::ListPorts(std::vector<stPort>& outPorts)
{
    mKernel.ListPorts(outPorts);
}

int CFakeSequencerClient::OutputDirect(snd_seq_event* inEvent)
{
    return mKernel.OutputDirect(mClient, inEvent);
}

int CFakeSequencerClient::Input(snd_seq_event** outEvent)
{
    return mKernel.Input(mClient, outEvent);
}

int CFakeSequencerClient::InputPending()
{
    return mKernel.InputPending(mClient);
}

int CFakeSequencerClient::PollDescriptors(std::vector<pollfd>& outFds)
{
    outFds.clear();
    // The kernel makes the pipe's read end readable while events wait for this client, so a single
    // POLLIN entry is enough; an unknown client leaves the vector empty.
    const int fd = mKernel.PollDescriptor(mClient);
    if (fd < 0)
        return -EBADFD;
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    outFds.push_back(entry);
    return 1;
}

} // namespace NKDATest
