/*
 * Tests how CEvent stores and finds its items, and how CHandle counts references. MakeEvent copies
 * every item's bytes into one block. FindData and FindBytes look items up by field ID and report a
 * miss with -1. The CEventData query is reset on a miss, FindBytes nulls its pointer, and the
 * typed FindData leaves its output alone. Handle items hold a reference for as long as the event
 * has them, and SetData swaps that reference. CTracked adds to a shared atomic when destroyed, so
 * the tests can see when the last reference went and how often.
 */
#include "Event.h"
#include "EventFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its own destruction into the caller's atomic, which must outlive it.
class CTracked : public CRefCount
{
public:
    explicit CTracked(std::atomic<int>& ioDestroyed) : mDestroyed(ioDestroyed) {}
    ~CTracked() override { ++mDestroyed; }
    std::atomic<int>& mDestroyed;
};

TEST(Event, ItemsShareOneBlockWithRoundedPayloads)
{
    const uint32_t a = 0x11223344;
    unsigned char record[16];
    for (int i = 0; i < 16; ++i)
        record[i] = static_cast<unsigned char>(i);
    const unsigned char tail[5] = {0xF0, 1, 2, 3, 0xF7};
    CHandle<CEvent> event = CEventFactory::MakeEvent(kEventMIDI, 0, CEventData(400, 4, &a), CEventData(401, 16, record),
                                                     CEventData(402, 5, tail));
    ASSERT_EQ(event->GetItemCount(), 3);
    EXPECT_EQ(event->GetType(), kEventMIDI);
    EXPECT_EQ(event->GetCount(), 1);

    CEventData first(400, 0, nullptr), second(401, 0, nullptr), third(402, 0, nullptr);
    ASSERT_EQ(event->FindData(first), 0);
    ASSERT_EQ(event->FindData(second), 0);
    ASSERT_EQ(event->FindData(third), 0);
    const auto* base = static_cast<const unsigned char*>(first.mData);
    // The 4- and 16-byte payloads lie back to back, so the second starts 4 bytes after the first
    // and the third starts 4 + 16 = 20 bytes after it.
    EXPECT_EQ(static_cast<const unsigned char*>(second.mData) - base, 4);
    EXPECT_EQ(static_cast<const unsigned char*>(third.mData) - base, 20);
    // The third item still reports its own 5 bytes, not the size it occupies in the block.
    EXPECT_EQ(third.mLength, 5u);
    EXPECT_EQ(0, std::memcmp(third.mData, tail, 5));
    EXPECT_EQ(0, std::memcmp(second.mData, record, 16));
}

TEST(Event, MissingItemLeavesOutputsAsTheyWere)
{
    const int32_t id = 14;
    CHandle<CEvent> event = CEventFactory::MakeEvent(kEventParmChanged, 0, CEventData(100, 4, &id));

    // Every output of the query is set to a value that a miss must overwrite: a field ID of -1,
    // length 0, null data and no handle flag.
    CEventData query(300, 99, &id, true);
    EXPECT_EQ(event->FindData(query), -1);
    EXPECT_EQ(query.mFieldID, -1);
    EXPECT_EQ(query.mLength, 0u);
    EXPECT_EQ(query.mData, nullptr);
    EXPECT_FALSE(query.mIsHandle);

    uint64_t time = 77;
    // The typed overload leaves its output at 77 on a miss.
    EXPECT_EQ(event->FindData(kEventFieldTickTime, time), -1);
    EXPECT_EQ(time, 77u);

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&id);
    // FindBytes on a miss sets the pointer to null rather than leaving it.
    EXPECT_EQ(event->FindBytes(kEventFieldSysExData, bytes), -1);
    EXPECT_EQ(bytes, nullptr);

    int32_t found = 0;
    // The item was stored under ID 100, and kEventFieldParmID finds it, so that constant is 100.
    EXPECT_EQ(event->FindData(kEventFieldParmID, found), 0);
    EXPECT_EQ(found, 14);
}

TEST(Event, FirstOfTwoItemsWithOneIdIsFound)
{
    const int32_t one = 1, two = 2;
    CHandle<CEvent> event =
        CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(200, 4, &one), CEventData(200, 4, &two));
    int32_t value = 0;
    // With two items under ID 200, the first one added is returned.
    EXPECT_EQ(event->FindData(200, value), 0);
    EXPECT_EQ(value, 1);
}

TEST(Event, RecordsAreReadWhateverTheirAlignment)
{
    const unsigned char odd[3] = {1, 2, 3};
    tMIDISysExData record{};
    record.mDeviceIndex = 2;
    record.mTimeStamp = 0x0102030405060708ull;
    record.mLength = 412;
    // The 3-byte item goes first, so the record does not start at the beginning of the block.
    CHandle<CEvent> event = CEventFactory::MakeEvent(kEventMIDI, 0, CEventData(999, 3, odd),
                                                     CEventData(kEventFieldMIDIData, sizeof(record), &record));
    tMIDISysExData read{};
    ASSERT_EQ(event->FindData(kEventFieldMIDIData, read), 0);
    const uint64_t stamp = read.mTimeStamp; // the packed member cannot bind to a reference
    EXPECT_EQ(stamp, 0x0102030405060708ull);
    EXPECT_EQ(read.mLength, 412u);
    // A record of another size is not copied into this type.
    uint64_t wrong = 5;
    // A stored size different from sizeof(uint64_t) is a miss, and the output keeps 5.
    EXPECT_EQ(event->FindData(kEventFieldMIDIData, wrong), -1);
    EXPECT_EQ(wrong, 5u);
}

TEST(Event, SysExMessageTravelsWhole)
{
    std::vector<unsigned char> message(412);
    // Filler bytes stay in the range 0 to 0x7F, and the ends are then set to 0xF0 and 0xF7.
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<unsigned char>(i & 0x7F);
    message.front() = 0xF0;
    message.back() = 0xF7;
    const tMIDIEventType kind = kMIDIEvent_SystemExclusive;
    tMIDISysExData record{};
    record.mLength = static_cast<uint32_t>(message.size());
    CHandle<CEvent> event =
        CEventFactory::MakeEvent(kEventMIDI, 0, CEventData(kEventFieldMIDIEventType, sizeof(kind), &kind),
                                 CEventData(kEventFieldMIDIData, sizeof(record), &record),
                                 CEventData(kEventFieldSysExData, record.mLength, message.data()));

    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    // Returns a pointer into the event's own storage along with the stored length.
    ASSERT_EQ(event->FindBytes(kEventFieldSysExData, bytes, &length), 0);
    ASSERT_EQ(length, 412u);
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[411], 0xF7);
    EXPECT_EQ(0, std::memcmp(bytes, message.data(), 412));
    tMIDISysExData read{};
    ASSERT_EQ(event->FindData(kEventFieldMIDIData, read), 0);
    EXPECT_EQ(read.mLength, 412u);
}

TEST(Event, HandleItemHoldsAReferenceUntilTheEventGoes)
{
    std::atomic<int> destroyed{0};
    CHandle<CRefCount> object(new CTracked(destroyed));
    {
        // The event keeps its own reference to the handle item, which raises the count from 1 to
        // 2.
        CHandle<CEvent> event =
            CEventFactory::MakeEvent(kEventParmChanged, 0, CEventData(102, sizeof(object), &object, true));
        EXPECT_EQ(object->GetCount(), 2);

        CHandle<CRefCount> other(new CTracked(destroyed));
        // Replacing item 102 releases the old object (its count goes back to 1) and retains the
        // new one (count 2).
        EXPECT_EQ(event->SetData(CEventData(102, sizeof(other), &other, true)), 0);
        EXPECT_EQ(object->GetCount(), 1);
        EXPECT_EQ(other->GetCount(), 2);
        // SetData only replaces existing items, so an unknown ID returns -1.
        EXPECT_EQ(event->SetData(CEventData(555, sizeof(other), &other, true)), -1);
    }
    // The event and other both went at the end of the scope, so other's object is freed, and
    // object is left with only its own handle.
    EXPECT_EQ(destroyed.load(), 1) << "the replacement went with the event and its handle";
    EXPECT_EQ(object->GetCount(), 1);
}

TEST(Handle, CountsAndSetPointer)
{
    std::atomic<int> destroyed{0};
    CTracked* raw = new CTracked(destroyed);
    CHandle<CTracked> a(raw);
    EXPECT_EQ(raw->GetCount(), 1);
    // Setting the pointer a handle already holds neither retains nor releases it.
    a.SetPointer(raw);
    EXPECT_EQ(raw->GetCount(), 1) << "the same pointer changes no count";
    {
        CHandle<CTracked> b = a;
        EXPECT_EQ(raw->GetCount(), 2);
    }
    EXPECT_EQ(raw->GetCount(), 1);
    // Dropping the only reference destroys the object.
    a.Invalidate();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Handle, LastReleaseOnAnotherThreadFreesOnce)
{
    std::atomic<int> destroyed{0};
    // Each round spreads copies over 4 threads and drops the original at once, so the last release
    // can happen on any thread. A total of 50 destructions means exactly one per round.
    for (int round = 0; round < 50; ++round) {
        CHandle<CTracked> shared(new CTracked(destroyed));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([copy = shared]() mutable {
                for (int i = 0; i < 1000; ++i) {
                    CHandle<CTracked> local = copy;
                    local.Invalidate();
                }
            });
        }
        shared.Invalidate();
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(destroyed.load(), 50);
}

} // namespace
