// The application's shared parameters and its event generator.
#include "EventQueue.h"
#include "EventReceiver.h"
#include "KDAEventGenerator.h"
#include "KDAParmFactory.h"
#include "KDAParms.h"
#include "ParmClientIndex.h"
#include "ParmEvent.h"
#include "ParmManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kQueueID = 0x7A0101;

// Collects the parameter-change events that reach its queue.
class CChangeCollector : public CEventReceiver
{
public:
    // Subscribing in the constructor and unsubscribing in the destructor pairs the queue's pointer
    // to this collector with its lifetime.
    explicit CChangeCollector(CEventQueue& inQueue) : mQueue(inQueue) { mQueue.Subscribe(this, kEventParmChanged); }
    ~CChangeCollector() override { mQueue.Unsubscribe(this, kEventParmChanged); }

    void EventReceived(const CHandle<CEvent>& inEvent) override { mEvents.push_back(inEvent); }

    // Dispatches queued events one at a time until CheckQueueForOneEvent returns 0, each passing
    // through EventReceived; the swap then hands the batch to the caller and leaves the collector
    // empty.
    std::vector<CHandle<CEvent>> Drain()
    {
        while (mQueue.CheckQueueForOneEvent() != 0) {
        }
        std::vector<CHandle<CEvent>> events;
        events.swap(mEvents);
        return events;
    }

private:
    CEventQueue& mQueue;
    std::vector<CHandle<CEvent>> mEvents;
};

TEST(AppParmTest, SharedParametersAsRegistered)
{
    CKDAParms::RegisterAll();
    CKDAParms::RegisterAll(); // a second window or test finds them in place
    // One row per parameter: id, name, type, range, default, index extents, unit labels and the
    // text of the default.
    const struct {
        int id;
        const wchar_t* name;
        tParmDataType type;
        CParmVal min, max, def;
        CIndex extents;
        std::vector<std::wstring> units;
        std::wstring defaultText;
    } table[] = {
        {kParmID_RegularMeter,
         L"Regular Meter",
         kPDT_Cont,
         CParmVal(-100.0),
         CParmVal(0.0),
         CParmVal(-100.0),
         CIndex(10, 102),
         {L"dB"},
         L"-100 dB"},
        {kParmID_PeakMeter,
         L"Peak Meter",
         kPDT_Cont,
         CParmVal(-100.0),
         CParmVal(0.0),
         CParmVal(-100.0),
         CIndex(10, 102),
         {L"dB"},
         L"-100 dB"},
        {kParmID_AverageMeter,
         L"Average Meter",
         kPDT_Cont,
         CParmVal(-100.0),
         CParmVal(0.0),
         CParmVal(-100.0),
         CIndex(10, 102),
         {L"dB"},
         L"-100 dB"},
        {kParmID_Overload,
         L"Overload",
         kPDT_Bool,
         CParmVal(false),
         CParmVal(true),
         CParmVal(false),
         CIndex(10, 102),
         {L"No Overload", L"Overload"},
         L"No Overload"},
        {kParmID_MeterDecayRate,
         L"Meter Decay Rate",
         kPDT_Disc,
         CParmVal(10),
         CParmVal(200),
         CParmVal(90),
         CIndex(1),
         {L"dB/sec"},
         L"90 dB/sec"},
        {kParmID_MeterAverageCoefficient,
         L"Meter Average Coefficient",
         kPDT_Disc,
         CParmVal(2),
         CParmVal(50),
         CParmVal(16),
         CIndex(1),
         {},
         L"16"},
        {kParmID_PeakHoldTime,
         L"Peak Hold Time",
         kPDT_Cont,
         CParmVal(0.0),
         CParmVal(4.3),
         CParmVal(3.0),
         CIndex(1),
         {L"second", L"seconds"},
         L"3 seconds"},
        {kParmID_MeterPointFullChannels,
         L"Meter Point Full Channels",
         kPDT_Disc,
         CParmVal(0),
         CParmVal(4),
         CParmVal(0),
         CIndex(10),
         {},
         L"0"},
        {kParmID_MeterPointSimpleChannels,
         L"Meter Point Simple Channels",
         kPDT_Disc,
         CParmVal(0),
         CParmVal(1),
         CParmVal(0),
         CIndex(10),
         {},
         L"0"},
        {kParmID_MeterPointMaster,
         L"Meter Point Master",
         kPDT_Disc,
         CParmVal(0),
         CParmVal(2),
         CParmVal(0),
         CIndex(10),
         {},
         L"0"},
        {kParmID_TransportStatus,
         L"Transport Status",
         kPDT_Disc,
         CParmVal(0),
         CParmVal(255),
         CParmVal(0),
         CIndex(10),
         {},
         L"0"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(CParmManager::Instance()->IsParmCreated(row.id));
        const CHandle<CParameter> parm = CParmManager::Instance()->GetParmHandle(row.id);
        const CParmInfo& info = parm->GetParmInfo();
        EXPECT_EQ(info.mID, row.id);
        EXPECT_EQ(info.mName, row.name);
        EXPECT_EQ(info.mFlags, 0u);
        ASSERT_EQ(info.mDataType, row.type);
        EXPECT_TRUE(info.mExtents == row.extents);
        // The highest index in each dimension, e.g. extents (10, 102) give (9, 101) and extents
        // (10) give (9).
        const CIndex last = row.extents.GetNumIndices() == 2
                                ? CIndex(row.extents.GetIndex(0) - 1, row.extents.GetIndex(1) - 1)
                                : CIndex(row.extents.GetIndex(0) - 1);
        switch (row.type) {
        case kPDT_Cont:
            EXPECT_EQ(parm->GetMin<tCont>(last), row.min.GetCont());
            EXPECT_EQ(parm->GetMax<tCont>(last), row.max.GetCont());
            // Continuous defaults are read through GetDef at that index; discrete and boolean
            // defaults come from the info.
            EXPECT_EQ(parm->GetDef(last), row.def.GetCont());
            break;
        case kPDT_Disc:
            EXPECT_EQ(parm->GetMin<tDisc>(last), row.min.GetDisc());
            EXPECT_EQ(parm->GetMax<tDisc>(last), row.max.GetDisc());
            EXPECT_EQ(info.mDefault.GetDisc(), row.def.GetDisc());
            break;
        default:
            EXPECT_EQ(info.mDefault.GetBool(), row.def.GetBool());
            break;
        }
        // A parameter with no units has no label at all.
        if (row.units.empty()) {
            EXPECT_EQ(info.mLabel.GetLabelType(), CParmLabel::kParmLabelNone);
        } else {
            EXPECT_EQ(info.mLabel.GetLabelType(), CParmLabel::kParmLabelUnits);
            ASSERT_EQ(info.mLabel.GetArraySize(), row.units.size());
            for (uint32_t n = 0; n < row.units.size(); ++n)
                EXPECT_EQ(info.mLabel.Get(n)->GetString(), row.units[n]);
        }
        // The default's text, on a fresh copy: other tests may write the shared one.
        EXPECT_EQ(CHandle<CParameter>(new CParameter(CKDAParms::Describe(row.id), CHandle<CEventGenerator>()))
                      ->GetString(last)
                      ->GetString(),
                  row.defaultText);
    }
    // The meter rows' minimum and default equal this constant.
    EXPECT_EQ(kMeterDef, -100.0);
}

class AppParmGeneratorTest : public testing::Test
{
protected:
    // Builds the parameter from the application's description through the factory, so its changes
    // go through the factory's generator.
    CHandle<CParameter> Make(int inID) { return mFactory.CreateParm(CKDAParms::Describe(inID)); }

    // mQueue is declared before mCollector, so it exists when the collector subscribes and is
    // destroyed only after the collector has unsubscribed.
    CEventQueue mQueue{kQueueID};
    CChangeCollector mCollector{mQueue};
    CKDAParmFactory mFactory;
};

TEST_F(AppParmGeneratorTest, FactoryUsesTheApplicationsGenerator)
{
    EXPECT_NE(dynamic_cast<CKDAEventGenerator*>(mFactory.GetGenerator().GetPointer()), nullptr);
    // The factory holds the only reference: the maker's own was released.
    EXPECT_EQ(mFactory.GetGenerator()->GetCount(), 1);
    // A new generator's handle holds its only reference.
    EXPECT_EQ(CKDAEventGenerator::Make()->GetCount(), 1);
}

TEST_F(AppParmGeneratorTest, DecayRateChangesPostEvenWhenUnchanged)
{
    const CHandle<CParameter> decay = Make(kParmID_MeterDecayRate);
    // Set returns 1 when the value equals the current one and 0 when it changes, and both post an
    // event.
    EXPECT_EQ(decay->Set(CIndex(0), CParmVal(90)), 1); // already the default
    EXPECT_EQ(decay->Set(CIndex(0), CParmVal(120)), 0);
    const auto events = mCollector.Drain();
    ASSERT_EQ(events.size(), 2u);
    const tDisc expected[] = {90, 120};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->GetType(), kEventParmChanged);
        EXPECT_EQ(events[i]->GetSource(), 0);
        int id = 0;
        CParmVal value;
        ASSERT_EQ(CParmEvent::GetParmID(*events[i], id), 0);
        ASSERT_EQ(CParmEvent::GetParmVal(*events[i], value), 0);
        EXPECT_EQ(id, kParmID_MeterDecayRate);
        // The events arrive in write order, each with the value written.
        EXPECT_EQ(value.GetDisc(), expected[i]);
    }
}

TEST_F(AppParmGeneratorTest, PeakHoldCarriesTheWritersClientID)
{
    const CHandle<CParameter> hold = Make(kParmID_PeakHoldTime);
    // The client ID 15 is carried by the index, and the event hands it back.
    hold->Set(CParmClientIndex(15, 0), CParmVal(4.3)); // a meter bridge window
    hold->Set(CIndex(0), CParmVal(2.0));               // the settings at start-up
    const auto events = mCollector.Drain();
    ASSERT_EQ(events.size(), 2u);
    const struct {
        uint8_t client;
        tCont value;
    } expected[] = {{15, 4.3}, {0, 2.0}};
    for (size_t i = 0; i < events.size(); ++i) {
        CParmClientIndex index;
        CParmVal value;
        ASSERT_EQ(CParmEvent::GetClientIndex(*events[i], index), 0);
        ASSERT_EQ(CParmEvent::GetParmVal(*events[i], value), 0);
        EXPECT_EQ(index.GetParmClientID(), expected[i].client);
        // The client ID does not take part in the comparison, so both indices compare equal to
        // CIndex(0).
        EXPECT_TRUE(index == CIndex(0));
        EXPECT_EQ(value.GetCont(), expected[i].value);
    }
}

TEST_F(AppParmGeneratorTest, OtherParametersPostNothing)
{
    // Their writers post for themselves (17 to 20) or nobody listens (10 to 13, 15).
    for (int id : {10, 11, 12, 13, 15, 17, 18, 19, 20}) {
        SCOPED_TRACE(id);
        const CHandle<CParameter> parm = Make(id);
        const CIndex& extents = parm->GetParmInfo().mExtents;
        // Two-dimensional parameters are written at (2, 5); the others at their last index.
        const CIndex index = extents.GetNumIndices() == 2 ? CIndex(2, 5) : CIndex(extents.GetIndex(0) - 1);
        parm->SetPos(index, 1000000);
    }
    // None of the writes posted a change event.
    EXPECT_TRUE(mCollector.Drain().empty());
}

} // namespace
