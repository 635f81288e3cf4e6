/*
 * Wraps one alsa-lib sequencer handle in small methods that each return the library's own result,
 * or -EBADFD while no handle is open (InputPending gives 0 and ListPorts an empty list instead).
 * Open must run first; the handle then lives until the destructor closes it. Callers walk every
 * client and port with ListPorts, subscribe their own ports with the connect methods, check a
 * subscription with QuerySubscription, and wait and read with PollDescriptors, Input and
 * InputPending.
 */
#include "AlsaLibSequencer.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace {

// The host may have no sequencer at all; that is not worth a line on stderr.
void QuietError(const char*, int, const char*, int, const char*, ...)
{
}

} // namespace

CAlsaLibSequencer::CAlsaLibSequencer(const std::string& inName) : mName(inName), mSeq(nullptr)
{
}

CAlsaLibSequencer::~CAlsaLibSequencer()
{
    if (mSeq)
        snd_seq_close(mSeq);
}

int CAlsaLibSequencer::Open()
{
    // A second Open returns 0 and keeps the handle it already has.
    if (mSeq)
        return 0;
    // Quiet for the probe only: the handler is given back at once, so that
    // other alsa-lib users of the process keep their messages.
    const snd_lib_error_handler_t previous = snd_lib_error;
    snd_lib_error_set_handler(QuietError);
    snd_seq_t* seq = nullptr;
    // Mode 0 opens a blocking handle, so Input waits until an event arrives.
    const int result = snd_seq_open(&seq, mName.c_str(), SND_SEQ_OPEN_DUPLEX, 0);
    snd_lib_error_set_handler(previous);
    // On failure mSeq stays null, so every other method keeps returning -EBADFD and Open can be
    // tried again.
    if (result < 0)
        return result;
    mSeq = seq;
    return 0;
}

int CAlsaLibSequencer::ClientId()
{
    return mSeq ? snd_seq_client_id(mSeq) : -EBADFD;
}

int CAlsaLibSequencer::SetClientName(const std::string& inName)
{
    return mSeq ? snd_seq_set_client_name(mSeq, inName.c_str()) : -EBADFD;
}

int CAlsaLibSequencer::SetInputPool(size_t inCells)
{
    return mSeq ? snd_seq_set_client_pool_input(mSeq, inCells) : -EBADFD;
}

int CAlsaLibSequencer::CreatePort(const std::string& inName, unsigned inCapability, unsigned inType)
{
    return mSeq ? snd_seq_create_simple_port(mSeq, inName.c_str(), inCapability, inType) : -EBADFD;
}

int CAlsaLibSequencer::DeletePort(int inPort)
{
    return mSeq ? snd_seq_delete_simple_port(mSeq, inPort) : -EBADFD;
}

int CAlsaLibSequencer::ConnectFrom(int inOurPort, int inClient, int inPort)
{
    return mSeq ? snd_seq_connect_from(mSeq, inOurPort, inClient, inPort) : -EBADFD;
}

int CAlsaLibSequencer::DisconnectFrom(int inOurPort, int inClient, int inPort)
{
    return mSeq ? snd_seq_disconnect_from(mSeq, inOurPort, inClient, inPort) : -EBADFD;
}

int CAlsaLibSequencer::ConnectTo(int inOurPort, int inClient, int inPort)
{
    return mSeq ? snd_seq_connect_to(mSeq, inOurPort, inClient, inPort) : -EBADFD;
}

int CAlsaLibSequencer::DisconnectTo(int inOurPort, int inClient, int inPort)
{
    return mSeq ? snd_seq_disconnect_to(mSeq, inOurPort, inClient, inPort) : -EBADFD;
}

// Returns 0 when a subscription from the sender to the destination exists, and the library's
// negative error otherwise.
int CAlsaLibSequencer::QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient, int inDestPort)
{
    if (!mSeq)
        return -EBADFD;
    snd_seq_port_subscribe_t* subscription = nullptr;
    // The alloca variant lives on this stack frame, so nothing has to be freed on return.
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_addr_t sender;
    // Client and port numbers are cut to unsigned char to fit the address fields.
    sender.client = static_cast<unsigned char>(inSenderClient);
    sender.port = static_cast<unsigned char>(inSenderPort);
    snd_seq_addr_t dest;
    dest.client = static_cast<unsigned char>(inDestClient);
    dest.port = static_cast<unsigned char>(inDestPort);
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    return snd_seq_get_port_subscription(mSeq, subscription);
}

void CAlsaLibSequencer::ListPorts(std::vector<stPort>& outPorts)
{
    // Cleared first, so a closed handle leaves an empty list rather than stale entries.
    outPorts.clear();
    if (!mSeq)
        return;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Client -1 makes the first query return the lowest client; likewise port -1 on each new
    // client restarts the inner walk at that client's first port.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(mSeq, client) >= 0) {
        const int clientID = snd_seq_client_info_get_client(client);
        const std::string clientName = snd_seq_client_info_get_name(client);
        snd_seq_port_info_set_client(port, clientID);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(mSeq, port) >= 0) {
            stPort entry;
            entry.mClient = clientID;
            entry.mPort = snd_seq_port_info_get_port(port);
            entry.mCapability = snd_seq_port_info_get_capability(port);
            entry.mName = snd_seq_port_info_get_name(port);
            entry.mClientName = clientName;
            outPorts.push_back(entry);
        }
    }
}

int CAlsaLibSequencer::OutputDirect(snd_seq_event* inEvent)
{
    return mSeq ? snd_seq_event_output_direct(mSeq, inEvent) : -EBADFD;
}

int CAlsaLibSequencer::Input(snd_seq_event** outEvent)
{
    return mSeq ? snd_seq_event_input(mSeq, outEvent) : -EBADFD;
}

int CAlsaLibSequencer::InputPending()
{
    // Passing 0 counts only events that the last read already buffered, so this never waits on the
    // kernel.
    return mSeq ? snd_seq_event_input_pending(mSeq, 0) : 0;
}

int CAlsaLibSequencer::PollDescriptors(std::vector<pollfd>& outFds)
{
    outFds.clear();
    if (!mSeq)
        return -EBADFD;
    const int count = snd_seq_poll_descriptors_count(mSeq, POLLIN);
    // A count of zero is reported as -EBADFD, so the caller sees a value of zero or below whenever
    // there is nothing to poll.
    if (count <= 0)
        return count < 0 ? count : -EBADFD;
    outFds.resize(static_cast<size_t>(count));
    const int filled = snd_seq_poll_descriptors(mSeq, outFds.data(), static_cast<unsigned>(count), POLLIN);
    // Trimmed to the number actually filled; a failed call leaves the list empty and returns its
    // error.
    outFds.resize(static_cast<size_t>(filled > 0 ? filled : 0));
    return filled;
}
