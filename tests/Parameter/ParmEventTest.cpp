// Parameter-change events: what goes in comes back out, with the client id.
#include "ParmEvent.h"
#include "EventFactory.h"
#include "EventQueue.h"
#include "ParmClientIndex.h"
#include "ParmTestSupport.h"
#include "ParmVal.h"

#include <gtest/gtest.h>

namespace {

// A parameter event carries three items (id, index and value) of byte lengths 4, 12 and 16, each
// stored inline rather than as a handle.
TEST(ParmEventTest, ItemsInOrderWithTheirWidths)
{
    const CHandle<CEvent> event = CParmEvent::Make(16, CParmClientIndex(15, 0), CParmVal(4.3));
    EXPECT_EQ(event->GetType(), kEventParmChanged);
    EXPECT_EQ(event->GetSource(), 0);
    ASSERT_EQ(event->GetItemCount(), 3);
    const struct {
        tEventField field;
        uint32_t length;
    } items[] = {{kEventFieldParmID, 4}, {kEventFieldIndex, 12}, {kEventFieldParmVal, 16}};
    for (const auto& item : items) {
        // A query with zero length and no buffer has its length filled in by FindData from the
        // stored item.
        CEventData query(item.field, 0, nullptr);
        ASSERT_EQ(event->FindData(query), 0);
        EXPECT_EQ(query.mLength, item.length);
        EXPECT_FALSE(query.mIsHandle);
    }
}

// Each output starts at a value unlike the expected one, so a passing check shows that the getter
// wrote it.
TEST(ParmEventTest, RoundTrip)
{
    const struct {
        CParmClientIndex index;
        CParmVal value;
    } cases[] = {
        {CParmClientIndex(), CParmVal()},
        {CParmClientIndex(0, 0), CParmVal(90)},
        {CParmClientIndex(16, 0), CParmVal(4.3)},
        {CParmClientIndex(255, CIndex(9, 101)), CParmVal(-100.0)},
        {CParmClientIndex(1, CIndex(1, 2, 3)), CParmVal(true)},
        {CParmClientIndex(2, CIndex(65535)), CParmVal(INT32_MIN)},
    };
    for (const auto& c : cases) {
        const CHandle<CEvent> event = CParmEvent::Make(4000, c.index, c.value);
        int id = 0;
        CIndex index(5, 5, 5);
        CParmClientIndex client;
        CParmVal value(CRefWString::Make(L"old"));
        ASSERT_EQ(CParmEvent::GetParmID(*event, id), 0);
        ASSERT_EQ(CParmEvent::GetIndex(*event, index), 0);
        ASSERT_EQ(CParmEvent::GetClientIndex(*event, client), 0);
        ASSERT_EQ(CParmEvent::GetParmVal(*event, value), 0);
        EXPECT_EQ(id, 4000);
        // GetIndex yields the bare index with client id 0, while GetClientIndex restores the
        // client id given to Make.
        EXPECT_TRUE(index == c.index);
        EXPECT_EQ(index.GetParmClientID(), 0);
        EXPECT_TRUE(client == c.index);
        EXPECT_EQ(client.GetParmClientID(), c.index.GetParmClientID());
        ASSERT_EQ(value.GetParmDataType(), c.value.GetParmDataType());
        switch (c.value.GetParmDataType()) {
        case kPDT_Cont:
            EXPECT_EQ(value.GetCont(), c.value.GetCont());
            break;
        case kPDT_Disc:
            EXPECT_EQ(value.GetDisc(), c.value.GetDisc());
            break;
        case kPDT_Bool:
            EXPECT_EQ(value.GetBool(), c.value.GetBool());
            break;
        // Other types, such as that of CParmVal(), are checked by type only.
        default:
            break;
        }
    }
}

// Three events each fail a different way. One is another event type, one is a parameter event
// whose index claims 4 indices and whose value claims text, and one has only an 8-byte index item.
TEST(ParmEventTest, OtherEventsAndMalformedItemsAreRefused)
{
    int32_t command = 0;
    const CHandle<CEvent> other =
        CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(kEventFieldSystemCommand, 4, &command));
    stParmIndexRecord badIndex{};
    badIndex.mNumIndices = 4;
    stParmValRecord badValue{};
    badValue.mDataType = kPDT_Text; // no event may carry a text
    const int32_t id = 14;
    const CHandle<CEvent> malformed = CEventFactory::MakeEvent(
        kEventParmChanged, 0, CEventData(kEventFieldParmID, 4, &id), CEventData(kEventFieldIndex, 12, &badIndex),
        CEventData(kEventFieldParmVal, 16, &badValue));
    const uint64_t shortIndex = 0;
    const CHandle<CEvent> truncated =
        CEventFactory::MakeEvent(kEventParmChanged, 0, CEventData(kEventFieldIndex, 8, &shortIndex));

    for (const CHandle<CEvent>& event : {other, malformed, truncated}) {
        int parmID = -5;
        CIndex index(7);
        CParmClientIndex client(3, 7);
        CParmVal value(1);
        // The malformed event's id item is well formed, so GetParmID is expected to fail only on
        // the other two.
        if (event != malformed) {
            EXPECT_EQ(CParmEvent::GetParmID(*event, parmID), -1);
        }
        EXPECT_EQ(CParmEvent::GetIndex(*event, index), -1);
        EXPECT_EQ(CParmEvent::GetClientIndex(*event, client), -1);
        EXPECT_EQ(CParmEvent::GetParmVal(*event, value), -1);
        // Outputs are left as they were.
        EXPECT_EQ(parmID, -5);
        EXPECT_TRUE(index == CIndex(7));
        EXPECT_EQ(client.GetParmClientID(), 3);
        EXPECT_EQ(value.GetDisc(), 1);
    }
}

// Post takes no queue; each of the two queues alive at the time receives one event.
TEST(ParmEventTest, PostReachesEveryQueue)
{
    CEventQueue first(0x7A0011);
    CEventQueue second(0x7A0012);
    CParmEvent::Post(17, CIndex(3), CParmVal(2));
    EXPECT_EQ(first.GetEventCount(), 1u);
    EXPECT_EQ(second.GetEventCount(), 1u);
}

// A text value cannot travel in an event, and Make asserts instead of returning an error.
TEST(ParmEventTest, TextValuesAreNeverPosted)
{
    NParmTest::UseThreadsafeDeathTests();
    EXPECT_DEATH(CParmEvent::Make(20, CIndex(0), CParmVal(CRefWString::Make(L"x"))), "kPDT_Text");
}

} // namespace
