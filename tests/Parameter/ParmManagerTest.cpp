// The parameter table. The manager is one per process: these tests use ids
// of their own and never install a factory outside a death test.
#include "ParmManager.h"
#include "EventQueue.h"
#include "ParmFactory.h"
#include "ParmTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every test's parameter has the same discrete limits (0 to 10, default 3) and two elements; only
// the id differs. The manager lives for the whole process, so each test needs an id that no other
// test has created.
CParmInfo Describe(int inID)
{
    return CParmInfo(inID, "Managed", CParmVal(0), CParmVal(10), CParmVal(3), CIndex(2), CParmLabel::sNoLabel);
}

TEST(ParmManagerTest, WithoutCustomizeTheDefaultGeneratorPostsNothing)
{
    // A queue is live during the Set below, so any event the default generator posted would show
    // up in its count.
    CEventQueue queue(0x7A0001);
    CParmManager* manager = CParmManager::Instance();
    const CHandle<CParameter> parm = manager->CreateParm(Describe(4000));
    // The manager counts as customized here even though this test passed it no factory.
    EXPECT_TRUE(CParmManager::IsCustomized());
    // Set returns 0 when it succeeds; index 1 is the last of the two elements.
    EXPECT_EQ(parm->Set(CIndex(1), CParmVal(7)), 0);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(1)), 7);
    EXPECT_EQ(queue.GetEventCount(), 0u);
    // Instance hands back the same object on every call.
    EXPECT_EQ(manager, CParmManager::Instance());
}

TEST(ParmManagerTest, HandlesShareOneParameter)
{
    CParmManager* manager = CParmManager::Instance();
    // 4095 is the highest valid id, as IdRange shows, and no other test creates it.
    EXPECT_FALSE(manager->IsParmCreated(4095));
    const CHandle<CParameter> created = manager->CreateParm(Describe(4095));
    EXPECT_TRUE(manager->IsParmCreated(4095));

    // The count is taken as a base because the manager may hold references of its own; the checks
    // compare against it.
    const int32_t base = created->GetCount();
    {
        const CHandle<CParameter> first = manager->GetParmHandle(4095);
        const CHandle<CParameter> second = manager->GetParmHandle(4095);
        EXPECT_EQ(first.GetPointer(), created.GetPointer());
        EXPECT_EQ(second.GetPointer(), created.GetPointer());
        // Each handle from GetParmHandle adds one reference to the created object, and leaving the
        // block gives both back.
        EXPECT_EQ(created->GetCount(), base + 2);
    }
    EXPECT_EQ(created->GetCount(), base);
    EXPECT_EQ(manager->GetParmHandle(4095)->GetParmID(), 4095);
}

TEST(ParmManagerTest, IdRange)
{
    // Valid ids run from 10 to 4095 inclusive; 9 and 4096 fall just outside, and negative ids are
    // rejected.
    EXPECT_FALSE(CParmManager::ValidParmID(9));
    EXPECT_TRUE(CParmManager::ValidParmID(10));
    EXPECT_TRUE(CParmManager::ValidParmID(4095));
    EXPECT_FALSE(CParmManager::ValidParmID(4096));
    EXPECT_FALSE(CParmManager::ValidParmID(-1));
}

TEST(ParmManagerTest, MisuseIsAProgrammingError)
{
    // With the threadsafe style, each death statement runs in a fresh child process, so a
    // parameter created or a factory installed there never reaches the other tests.
    NParmTest::UseThreadsafeDeathTests();
    CParmManager* manager = CParmManager::Instance();
    EXPECT_DEATH(manager->CreateParm(Describe(9)), "ValidParmID\\(inParmID\\)");
    EXPECT_DEATH(manager->IsParmCreated(4096), "ValidParmID\\(inParmID\\)");
    // No test here creates 4001, so the handle lookup finds nothing and asserts.
    EXPECT_DEATH(manager->GetParmHandle(4001), "parmHandle.IsValid\\(\\)");
    // Creating the same id a second time aborts; only the assert prefix is matched, not the
    // expression.
    EXPECT_DEATH(
        {
            manager->CreateParm(Describe(4002));
            manager->CreateParm(Describe(4002));
        },
        "PortingAssertFail");
    // Customize may be called only once per process; the second call trips the flag set by the
    // first.
    EXPECT_DEATH(
        {
            manager->Customize(nullptr);
            manager->Customize(nullptr);
        },
        "!sCustomized");
}

// A factory whose parameters are bound to a generator of the test's choice.
TEST(ParmFactoryTest, BindsEveryParameterToItsGenerator)
{
    // The generator records each event it is asked for, and the handle holds one reference to it.
    CHandle<NParmTest::CRecordingGenerator> generator(new NParmTest::CRecordingGenerator);
    const int32_t base = generator->GetCount();
    {
        // The factory takes a reference to the generator and binds every parameter it makes to
        // that generator.
        CParmFactory factory(generator);
        const CHandle<CParameter> first = factory.CreateParm(Describe(30));
        const CHandle<CParameter> second = factory.CreateParm(Describe(31));
        // A count of 1 shows that the factory keeps no reference to the parameters it makes.
        EXPECT_EQ(first->GetCount(), 1);
        // Each Set reaches the generator once, in call order, carrying its parameter's id.
        first->Set(CIndex(0), CParmVal(1));
        second->Set(CIndex(1), CParmVal(2));
        const auto reports = generator->Reports();
        // ASSERT stops the test before the reports are indexed if there are too few.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].mParmID, 30);
        EXPECT_EQ(reports[1].mParmID, 31);
    }
    EXPECT_EQ(generator->GetCount(), base); // factory and parameters let go
}

} // namespace
