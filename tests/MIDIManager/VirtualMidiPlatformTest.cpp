/*
 * Tests the virtual MIDI platform by itself. They cover listing and removing endpoints, removal
 * notices sent through the client's own event loop, disconnection and removal waiting for a
 * delivery already under way, in-order delivery of sends, and message buffers being reused. Notify
 * records each notification with the thread it ran on. stReader counts calls to its read procedure
 * and can sleep in the first call, so a test can act while a delivery is running. Each test gets
 * its own platform as the fixture member.
 */
#include "VirtualMidiPlatform.h"

#include "TestWait.h"

#include <gmock/gmock.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using ::testing::IsEmpty;

namespace {

struct stNotice {
    stMidiNotification mNotification;
    std::thread::id mThread;
};

void Notify(const stMidiNotification& inNotification, void* inContext)
{
    // The context is the vector given to ClientCreate. It is not locked because the notices are
    // expected on the thread that created the client, which is also the thread that reads the
    // vector.
    static_cast<std::vector<stNotice>*>(inContext)->push_back(stNotice{inNotification, std::this_thread::get_id()});
}

// A read procedure that counts and, when asked, lingers in its first call.
struct stReader {
    std::atomic<int> mCalls{0};
    std::atomic<bool> mEntered{false};
    std::atomic<bool> mRunning{false};
    int mLingerMs = 0;

    static void Read(const stMidiPacketList&, void* inContext)
    {
        stReader* reader = static_cast<stReader*>(inContext);
        // mRunning is set before counting and cleared last. A false value seen after a
        // disconnection returns therefore means no call was still inside.
        reader->mRunning.store(true);
        reader->mEntered.store(true);
        // fetch_add returns the previous count, so only the call that finds 0 sleeps. With
        // mLingerMs at 50, the first delivery lasts at least 50 ms.
        if (reader->mCalls.fetch_add(1) == 0 && reader->mLingerMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(reader->mLingerMs));
        reader->mRunning.store(false);
    }
};

class CVirtualFixture : public ::testing::Test
{
protected:
    CVirtualMidiPlatform mPlatform;
};

} // namespace

TEST_F(CVirtualFixture, EndpointsAreListedInCreationOrderAndLeaveWhenRemoved)
{
    const tMidiRef a = mPlatform.CreateSource("A", "Dev", 1, 100);
    const tMidiRef b = mPlatform.CreateSource("B", "Dev", 2, 100);
    const tMidiRef c = mPlatform.CreateSource("C", "", 3, 0);
    const tMidiRef out = mPlatform.CreateDestination("Out", "Dev", 4, 100, nullptr);
    // A duplicate unique ID gives reference 0 and is not listed, so there are still three sources.
    EXPECT_EQ(0u, mPlatform.CreateSource("Again", "Dev", 2, 100)) << "unique ids are unique";
    ASSERT_EQ(3u, mPlatform.GetNumberOfSources());
    EXPECT_EQ(a, mPlatform.GetSource(0));
    EXPECT_EQ(1u, mPlatform.GetNumberOfDestinations());
    EXPECT_EQ(out, mPlatform.GetDestination(0));
    // An index past the end gives reference 0.
    EXPECT_EQ(0u, mPlatform.GetDestination(1));

    ASSERT_EQ(0, mPlatform.RemoveEndpoint(b));
    EXPECT_EQ(-1, mPlatform.RemoveEndpoint(b));
    EXPECT_EQ(2u, mPlatform.GetNumberOfSources());
    // Removing B moves C up from index 2 to index 1.
    EXPECT_EQ(c, mPlatform.GetSource(1));
    stMidiObjectInfo info;
    EXPECT_EQ(-1, mPlatform.GetEndpointInfo(b, info));
    // ID 100 is the parent device of A and B, so the lookup finds a device rather than an
    // endpoint.
    ASSERT_EQ(0, mPlatform.FindObjectByUniqueID(100, info));
    EXPECT_EQ(kMidiObjectDevice, info.mType);
    EXPECT_EQ("Dev", info.mName);
    ASSERT_EQ(0, mPlatform.GetEndpointInfo(c, info));
    // C was created with an empty device name and device ID 0, so it has no device.
    EXPECT_FALSE(info.mHasDevice);
}

// Removals are told on the thread that made the client, through its event
// loop, whichever thread removed the endpoint.
TEST_F(CVirtualFixture, RemovalsReachAClientOnItsOwnThread)
{
    const tMidiRef source = mPlatform.CreateSource("In", "Dev", 1, 100);
    const tMidiRef destination = mPlatform.CreateDestination("Out", "Dev", 2, 100, nullptr);
    std::vector<stNotice> notices;
    tMidiRef client = 0;
    ASSERT_EQ(0, mPlatform.ClientCreate("test", Notify, &notices, client));
    std::thread remover([&]() {
        mPlatform.RemoveEndpoint(source);
        mPlatform.RemoveEndpoint(destination);
    });
    remover.join();
    // Even after the remover thread has finished, nothing arrives until this thread's event loop
    // runs.
    EXPECT_THAT(notices, IsEmpty());
    ASSERT_TRUE(NKDATest::WaitUntil([&]() { return notices.size() == 2; }));
    EXPECT_EQ(kMidiMsgObjectRemoved, notices[0].mNotification.mMessageID);
    // Notices come in the order of the removals: source first, then destination.
    EXPECT_EQ(source, notices[0].mNotification.mChild);
    EXPECT_EQ(kMidiObjectSource, notices[0].mNotification.mChildType);
    EXPECT_EQ(destination, notices[1].mNotification.mChild);
    EXPECT_EQ(kMidiObjectDestination, notices[1].mNotification.mChildType);
    EXPECT_EQ(std::this_thread::get_id(), notices[0].mThread);
    EXPECT_EQ(0, mPlatform.ClientDispose(client));
}

TEST_F(CVirtualFixture, ADisposedClientHearsNoPendingNotice)
{
    const tMidiRef source = mPlatform.CreateSource("In", "Dev", 1, 100);
    std::vector<stNotice> notices;
    tMidiRef client = 0;
    ASSERT_EQ(0, mPlatform.ClientCreate("test", Notify, &notices, client));
    ASSERT_EQ(0, mPlatform.RemoveEndpoint(source));
    // The removal notice is still queued when the client is disposed, so processing events
    // afterwards must deliver nothing.
    ASSERT_EQ(0, mPlatform.ClientDispose(client));
    QCoreApplication::processEvents();
    EXPECT_THAT(notices, IsEmpty());
}

// Once a disconnection returns, no read procedure of it runs or starts.
TEST_F(CVirtualFixture, DisconnectingWaitsForADeliveryUnderWay)
{
    const tMidiRef source = mPlatform.CreateSource("In", "Dev", 1, 100);
    tMidiRef client = 0;
    tMidiRef port = 0;
    stReader reader;
    reader.mLingerMs = 50;
    ASSERT_EQ(0, mPlatform.ClientCreate("test", nullptr, nullptr, client));
    ASSERT_EQ(0, mPlatform.InputPortCreate(client, "in", stReader::Read, &reader, port));
    ASSERT_EQ(0, mPlatform.PortConnectSource(port, source));
    // Two feeds, so a second delivery waits behind the first one, which lingers.
    ASSERT_EQ(0, mPlatform.FeedSource(source, "\xF8", 1));
    ASSERT_EQ(0, mPlatform.FeedSource(source, "\xF8", 1));
    while (!reader.mEntered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The call must wait out the 50 ms linger and keep the queued second delivery from starting.
    ASSERT_EQ(0, mPlatform.PortDisconnectSource(port, source));
    EXPECT_FALSE(reader.mRunning.load());
    const int atReturn = reader.mCalls.load();
    ASSERT_EQ(0, mPlatform.FeedSource(source, "\xF8", 1));
    mPlatform.Flush();
    // A feed after disconnecting reaches no read procedure.
    EXPECT_EQ(atReturn, reader.mCalls.load());
    EXPECT_EQ(-1, mPlatform.PortDisconnectSource(port, source));
    EXPECT_EQ(0, mPlatform.ClientDispose(client));
    // Disposing the client disposed its port as well.
    EXPECT_EQ(-1, mPlatform.PortDispose(port)) << "went with its client";
}

// What a console simulator relies on: the host's sends arrive in order on
// the read thread, and a removed destination's receiver is done with.
TEST_F(CVirtualFixture, DestinationsReceiveTheHostsSendsInOrder)
{
    std::mutex lock;
    std::vector<std::vector<uint8_t>> received;
    std::atomic<bool> inReceiver(false);
    std::atomic<bool> entered(false); // stays set: a busy machine may miss the 5 ms inside
    const tMidiRef destination = mPlatform.CreateDestination("Out", "Dev", 1, 100, [&](const stMidiPacketList& inList) {
        inReceiver.store(true);
        entered.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> guard(lock);
        for (uint32_t i = 0; i < inList.mNumPackets; ++i)
            received.emplace_back(inList.mPackets[i].mData, inList.mPackets[i].mData + inList.mPackets[i].mLength);
        inReceiver.store(false);
    });
    tMidiRef client = 0;
    tMidiRef port = 0;
    ASSERT_EQ(0, mPlatform.ClientCreate("test", nullptr, nullptr, client));
    ASSERT_EQ(0, mPlatform.OutputPortCreate(client, "out", port));
    const uint8_t first[] = {0xF0, 0x01, 0xF7};
    const uint8_t second[] = {0xF0, 0x02, 0xF7};
    const stMidiPacket packets[] = {{0, 3, first}, {0, 3, second}};
    EXPECT_EQ(0, mPlatform.Send(port, destination, stMidiPacketList{1, &packets[0]}));
    EXPECT_EQ(0, mPlatform.Send(port, destination, stMidiPacketList{1, &packets[1]}));
    // Sending to a source, or through port 0, is refused.
    EXPECT_EQ(-1, mPlatform.Send(port, mPlatform.CreateSource("In", "Dev", 2, 100), stMidiPacketList{1, packets}));
    EXPECT_EQ(-1, mPlatform.Send(0, destination, stMidiPacketList{1, packets}));
    while (!entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The removal waits for a receiver call already under way, so inReceiver is false once it
    // returns.
    ASSERT_EQ(0, mPlatform.RemoveEndpoint(destination));
    EXPECT_FALSE(inReceiver.load());
    size_t atRemoval = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        atRemoval = received.size();
    }
    // A removed destination refuses further sends.
    EXPECT_EQ(-1, mPlatform.Send(port, destination, stMidiPacketList{1, packets}));
    mPlatform.Flush();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(atRemoval, received.size()) << "nothing reaches a removed destination";
        ASSERT_FALSE(received.empty());
        // entered was set by the first delivery, and sends arrive in order, so the first frame is
        // the first one received.
        EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x01, 0xF7}), received[0]);
    }
    EXPECT_EQ(0, mPlatform.ClientDispose(client));
}

// Delivered messages lend their buffers to later ones: every message must
// still arrive as sent, whatever the sizes and packet counts before it.
TEST_F(CVirtualFixture, MessagesOfEveryShapeArriveAsSentWhileBuffersAreReused)
{
    struct stShape {
        std::vector<uint16_t> mLengths; // one per packet
    };
    // Shapes include a 65535-byte packet, zero-length packets and lists of up to four packets.
    // Each shape follows one of a different size, so reused buffers are checked for leftover
    // bytes.
    const std::vector<stShape> shapes = {
        {{4096}}, {{3}}, {{256, 256, 100}}, {{1}}, {{0, 5}}, {{65535}}, {{2, 2}}, {{7, 0, 9, 11}}, {{12}},
    };
    struct stArrival {
        std::vector<uint64_t> mTimes;
        std::vector<std::vector<uint8_t>> mPackets;
    };
    std::mutex lock;
    std::vector<stArrival> received;
    const tMidiRef destination = mPlatform.CreateDestination("Out", "Dev", 1, 100, [&](const stMidiPacketList& inList) {
        stArrival arrival;
        for (uint32_t i = 0; i < inList.mNumPackets; ++i) {
            const stMidiPacket& packet = inList.mPackets[i];
            arrival.mTimes.push_back(packet.mTimeStamp);
            arrival.mPackets.emplace_back(packet.mData, packet.mData + packet.mLength);
        }
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(std::move(arrival));
    });
    tMidiRef client = 0;
    tMidiRef port = 0;
    ASSERT_EQ(0, mPlatform.ClientCreate("test", nullptr, nullptr, client));
    ASSERT_EQ(0, mPlatform.OutputPortCreate(client, "out", port));

    std::vector<stArrival> sent;
    uint8_t fill = 1;
    for (int round = 0; round < 3; ++round) {
        for (const stShape& shape : shapes) {
            stArrival message;
            std::vector<stMidiPacket> packets;
            for (uint16_t length : shape.mLengths) {
                // Each packet is filled with its own value, which wraps after 255, so bytes moved
                // from one packet to another would show.
                message.mPackets.emplace_back(length, fill++);
                // Stamp is 1000 × message index + packet index. For example, the third packet of
                // message 2 is stamped 2002, so every packet in a round can be told apart.
                message.mTimes.push_back(1000u * sent.size() + packets.size());
                packets.push_back(stMidiPacket{message.mTimes.back(), length, nullptr});
            }
            // The data pointers are set only once message.mPackets holds every packet's bytes.
            for (size_t i = 0; i < packets.size(); ++i)
                packets[i].mData = message.mPackets[i].data();
            ASSERT_EQ(0, mPlatform.Send(port, destination,
                                        stMidiPacketList{static_cast<uint32_t>(packets.size()), packets.data()}));
            sent.push_back(std::move(message));
            // Every other message waits for its delivery: both a queue that
            // runs dry and one that holds several are seen.
            if (sent.size() % 2 == 0)
                mPlatform.Flush();
        }
    }
    mPlatform.Flush();
    {
        // Not held while disposing: the receiver takes it on the read thread.
        std::lock_guard<std::mutex> guard(lock);
        // Every message arrives once, in send order, with its stamps and bytes unchanged.
        ASSERT_EQ(sent.size(), received.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].mTimes, received[i].mTimes) << "message " << i;
            EXPECT_EQ(sent[i].mPackets, received[i].mPackets) << "message " << i;
        }
    }
    EXPECT_EQ(0, mPlatform.ClientDispose(client));
}
