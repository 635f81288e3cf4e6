// The meter-bridge windows against simulated consoles: the shared receiver's
// metering, the settings shared between windows, the rows and the meters'
// pixels under Xvfb.
#include "MeterBridgeWindow.h"
#include "ConsoleSimulatorHost.h"
#include "ExpansionButton.h"
#include "GLDriverPin.h"
#include "IoBasicHelper.h"
#include "KDAParmFactory.h"
#include "KDAParms.h"
#include "KDASettings.h"
#include "Meter.h"
#include "MeterDecayRateEvent.h"
#include "MeterGroupLabel.h"
#include "MeterReceiver.h"
#include "MeterRow.h"
#include "ParmManager.h"
#include "SimulatedMeters.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>

using namespace NKDATest;

namespace {

// Counts the decay-rate events a window posts to itself.
class CDecayEventCounter : public QObject
{
public:
    // Matches by dynamic type, whatever the event's type number.
    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (dynamic_cast<CMeterDecayRateEvent*>(inEvent) != nullptr)
            ++mCount;
        // Returning false lets the window still handle the event.
        return false;
    }
    int mCount = 0;
};

double Parm(int inID, int inIndex0 = 0)
{
    // Continuous values come back as they are and discrete ones as doubles, so tests compare both
    // against doubles.
    const CParmVal value = CParmManager::Instance()->GetParmHandle(inID)->Get(CIndex(static_cast<uint16_t>(inIndex0)));
    return value.GetParmDataType() == kPDT_Cont ? value.GetCont() : static_cast<double>(value.GetDisc());
}

QCheckBox* InfiniteBox(QWidget& inWindow)
{
    for (QCheckBox* box : inWindow.findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("Infinite"))
            return box;
    }
    return nullptr;
}

bool Exposed(QWidget& inWindow)
{
    // Waits until the window has a native window that reports itself exposed. Tests that check
    // pixels, sizes or timers wait for this first.
    return WaitUntil(
        [&inWindow]() { return inWindow.windowHandle() != nullptr && inWindow.windowHandle()->isExposed(); });
}

// A KX-1600 (console 0) and a KX-2400 (console 1) with their meter streams,
// and one bridge for each.
class MeterBridgeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parameter manager is a process-wide singleton, so it is customized only once, while
        // RegisterAll runs for every test.
        if (!CParmManager::IsCustomized())
            CParmManager::Instance()->Customize(new CKDAParmFactory);
        CKDAParms::RegisterAll();
        CParmManager* parms = CParmManager::Instance();
        // Decay 90 and hold 3.0 s are the starting values the slider tests expect: 90 on the decay
        // slider and 30 on the hold slider.
        parms->GetParmHandle(kParmID_MeterDecayRate)->Set(CIndex(0), CParmVal(static_cast<tDisc>(90)));
        parms->GetParmHandle(kParmID_PeakHoldTime)->Set(CIndex(0), CParmVal(3.0));
        stConsoleConfig small;
        // Model codes 6 and 7 give the two consoles whose rows are checked below. The first has 24
        // channels on its last row, the second 36.
        small.mModelCode = 6;
        stConsoleConfig big;
        big.mModelCode = 7;
        big.mUserName = "Monitors";
        mSmall = &mHost.AddConsole(small).AddService<CSimulatedMeters>();
        mBig = &mHost.AddConsole(big).AddService<CSimulatedMeters>();
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        const std::vector<tToken> tokens = mHost.Connections().GetMixerTokens();
        // One token per console, in the order they were added, so mFirst meters the first console.
        ASSERT_EQ(tokens.size(), 2u);
        mFirst.reset(new CMeterBridgeWindow(nullptr, tokens[0], Qt::Window));
        mSecond.reset(new CMeterBridgeWindow(nullptr, tokens[1], Qt::Window));
        ASSERT_TRUE(mHost.DrainQueue()); // the settings' own events, before the windows count theirs
        QCoreApplication::sendPostedEvents();
    }

    void TearDown() override
    {
        PinGLDrivers();
        mFirst.reset();
        mSecond.reset();
        mHost.Stop();
        // Every test starts from no stored bridge.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(CKDASettings::kCompanyNameWithCom),
                  QString::fromLatin1(CKDASettings::kAppName))
            .clear();
    }

    // Waits until the queue has delivered and the windows' posted events ran.
    bool Deliver()
    {
        // False if the queue could not be drained, so callers assert on it.
        if (!mHost.DrainQueue())
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }

    CConsoleSimulatorHost mHost;
    CSimulatedMeters* mSmall = nullptr;
    CSimulatedMeters* mBig = nullptr;
    std::unique_ptr<CMeterBridgeWindow> mFirst;
    std::unique_ptr<CMeterBridgeWindow> mSecond;
};

TEST_F(MeterBridgeWindowTest, MeteringOnOnceForTwoWindowsAndOffWhenBothHideWhicheverWay)
{
    EXPECT_EQ(mFirst->objectName(), QStringLiteral("Meter Bridge"));
    // Each window takes its own parameter client id, one after the other. The decay test relies on
    // them differing.
    EXPECT_EQ(mFirst->GetParmClientID() + 1, mSecond->GetParmClientID());
    ASSERT_NE(CMeterBridgeWindow::GetMeterReceiver(), nullptr);
    // The receiver is shared by every window and exists before any is shown, but it starts only
    // when one is shown.
    EXPECT_FALSE(CMeterBridgeWindow::GetMeterReceiver()->IsStarted());

    mFirst->show();
    mSecond->show();
    EXPECT_EQ(CMeterBridgeWindow::GetVisibleCount(), 2);
    EXPECT_TRUE(CMeterBridgeWindow::IsShownForToken(mFirst->GetToken()));
    ASSERT_TRUE(mHost.Settle());
    // Each console gets a single metering-on request, though two windows were shown.
    EXPECT_EQ(mSmall->GetControlLog(), std::vector<bool>{true});
    EXPECT_EQ(mBig->GetControlLog(), std::vector<bool>{true});

    mFirst->close(); // the title bar's close
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FALSE(CMeterBridgeWindow::IsShownForToken(mFirst->GetToken()));
    // While the other window is still shown, closing this one sends nothing to the first console.
    EXPECT_EQ(mSmall->GetControlLog(), std::vector<bool>{true});
    mSecond->hide();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(CMeterBridgeWindow::GetVisibleCount(), 0);
    // Metering goes off for every console only when the last visible window hides.
    EXPECT_EQ(mSmall->GetControlLog(), (std::vector<bool>{true, false}));
    EXPECT_EQ(mBig->GetControlLog(), (std::vector<bool>{true, false}));

    // Shown again after a close: counted again.
    mFirst->show();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetControlLog(), (std::vector<bool>{true, false, true}));
    // Destroying a shown window counts as hiding it, so metering goes off again.
    mFirst.reset(); // destroyed while shown
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetControlLog(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(CMeterBridgeWindow::GetVisibleCount(), 0);
    mSecond.reset();
    // The receiver lives only while some window exists; destroying the last one removes it.
    EXPECT_EQ(CMeterBridgeWindow::GetMeterReceiver(), nullptr);
}

// The 40 ms poll runs while a bridge is shown and no timer runs while it is
// hidden (the main window keeps a hidden bridge per console). Checked on the
// timers each meter has registered, not by waiting for ticks.
TEST_F(MeterBridgeWindowTest, MetersRunTheirPollTimerOnlyWhileShown)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    // Meters with a running timer; every timer must be the 40 ms poll.
    const auto polling = [dispatcher](QWidget& inWindow) {
        int count = 0;
        for (NKorvid::CMeter* meter : inWindow.findChildren<NKorvid::CMeter*>()) {
            // registeredTimers lists each meter's timers; every running one must be the poll, and
            // its meter visible.
            for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(meter)) {
                EXPECT_EQ(timer.interval, NKorvid::CMeter::kPollMs);
                EXPECT_TRUE(meter->isVisible()) << "a hidden meter polls";
                ++count;
            }
        }
        return count;
    };
    const auto visibleMeters = [](QWidget& inWindow) {
        int count = 0;
        for (NKorvid::CMeter* meter : inWindow.findChildren<NKorvid::CMeter*>())
            count += meter->isVisible() ? 1 : 0;
        return count;
    };
    // Meters exist before showing, but none has a timer yet.
    ASSERT_GT(mFirst->findChildren<NKorvid::CMeter*>().size(), 0);
    EXPECT_EQ(polling(*mFirst), 0);
    EXPECT_EQ(polling(*mSecond), 0);

    mFirst->show();
    ASSERT_TRUE(Exposed(*mFirst));
    // Three rows and the master pair on the lowest one.
    EXPECT_EQ(visibleMeters(*mFirst), 4);
    EXPECT_EQ(polling(*mFirst), 4);
    EXPECT_EQ(polling(*mSecond), 0);

    mFirst->hide();
    // hide() stops the timers at once.
    EXPECT_EQ(polling(*mFirst), 0);
    mFirst->show();
    // show() starts them again at once, with no event-loop turn in between.
    EXPECT_EQ(polling(*mFirst), 4);
    mFirst->close(); // the title bar's close
    // A close from the title bar stops them just as hide does.
    EXPECT_EQ(polling(*mFirst), 0);
}

TEST_F(MeterBridgeWindowTest, DecaySliderReachesTheOtherWindowWithoutEcho)
{
    CDecayEventCounter firstEvents, secondEvents;
    mFirst->installEventFilter(&firstEvents);
    mSecond->installEventFilter(&secondEvents);
    // Slider 0 is the decay rate, slider 1 the hold time.
    QSlider* firstSlider = mFirst->findChildren<QSlider*>().at(0);
    QSlider* secondSlider = mSecond->findChildren<QSlider*>().at(0);
    ASSERT_EQ(firstSlider->value(), 90);
    // The parameter changes at once, before the queue delivers anything.
    firstSlider->setValue(120);
    EXPECT_EQ(Parm(kParmID_MeterDecayRate), 120.0);
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(secondSlider->value(), 120);
    // The window that moved the slider gets no decay event back; only the other window does.
    EXPECT_EQ(firstEvents.mCount, 0);
    EXPECT_EQ(secondEvents.mCount, 1);
    int labels = 0;
    for (const QLabel* label : mSecond->findChildren<QLabel*>())
        labels += label->text() == QStringLiteral("120 dB/sec") ? 1 : 0;
    EXPECT_EQ(labels, 1);

    // A change from the settings (client id 0) reaches both.
    CParmManager::Instance()->GetParmHandle(kParmID_MeterDecayRate)->Set(CIndex(0), CParmVal(static_cast<tDisc>(30)));
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(firstSlider->value(), 30);
    EXPECT_EQ(secondSlider->value(), 30);
    mFirst->removeEventFilter(&firstEvents);
    mSecond->removeEventFilter(&secondEvents);
}

TEST_F(MeterBridgeWindowTest, InfiniteHoldDisablesTheSliderAndRestoresTheLastTime)
{
    QSlider* hold = mFirst->findChildren<QSlider*>().at(1);
    QCheckBox* infinite = InfiniteBox(*mFirst);
    ASSERT_NE(infinite, nullptr);
    // The hold slider counts tenths of a second: 30 is 3.0 s, 12 is 1.2 s and the maximum 42 is
    // 4.2 s.
    EXPECT_EQ(hold->maximum(), 42);
    EXPECT_EQ(hold->value(), 30);
    hold->setValue(12);
    EXPECT_EQ(Parm(kParmID_PeakHoldTime), 1.2);
    infinite->setChecked(true);
    // Infinite stores 4.3 s, one tenth past the slider's top, and disables the slider.
    EXPECT_EQ(Parm(kParmID_PeakHoldTime), 4.3);
    EXPECT_FALSE(hold->isEnabled());
    ASSERT_TRUE(Deliver());
    QCheckBox* otherInfinite = InfiniteBox(*mSecond);
    // After delivery, the other window ticks its own box and disables its slider.
    EXPECT_TRUE(otherInfinite->isChecked());
    EXPECT_FALSE(mSecond->findChildren<QSlider*>().at(1)->isEnabled());
    infinite->setChecked(false);
    // Unticking restores the last finite time, 1.2 s.
    EXPECT_EQ(Parm(kParmID_PeakHoldTime), 1.2);
    EXPECT_TRUE(hold->isEnabled());

    // Infinite from the start: unticking gives the default, 3.0 seconds.
    infinite->setChecked(true);
    ASSERT_TRUE(Deliver());
    // A window made after Infinite was set starts with its slider at 30.
    CMeterBridgeWindow third(nullptr, mFirst->GetToken(), Qt::Window);
    QCheckBox* thirdInfinite = InfiniteBox(third);
    EXPECT_TRUE(thirdInfinite->isChecked());
    EXPECT_EQ(third.findChildren<QSlider*>().at(1)->value(), 30);
    thirdInfinite->setChecked(false);
    EXPECT_EQ(Parm(kParmID_PeakHoldTime), 3.0);
}

TEST_F(MeterBridgeWindowTest, RowsOfEachModelAndTheMasterOnTheLowestExpandedRow)
{
    const std::vector<NKorvid::CMeterRow*>& small = mFirst->GetRows();
    const std::vector<NKorvid::CMeterRow*>& big = mSecond->GetRows();
    ASSERT_EQ(small.size(), 3u);
    ASSERT_EQ(big.size(), 3u);
    // Each of the first console's rows holds 24 channels; the second console's rows hold 32.
    EXPECT_EQ(small[0]->GetButton()->text(), QStringLiteral("CHANNELS 1 - 24"));
    EXPECT_EQ(big[1]->GetButton()->text(), QStringLiteral("CHANNELS 33 - 64"));
    EXPECT_EQ(small[2]->GetMeter()->GetNumChannels(), 24);
    EXPECT_EQ(big[2]->GetMeter()->GetNumChannels(), 36);
    EXPECT_EQ(big[2]->GetGroupLabels()[4]->GetLabel(), QStringLiteral("Aux 9 - 12"));
    // Group label positions differ by model: the aux 9–12 label is fifth on one console, aux 1–8
    // third on the other.
    EXPECT_EQ(small[2]->GetGroupLabels()[2]->GetLabel(), QStringLiteral("Aux 1 - 8"));

    mFirst->show();
    ASSERT_TRUE(Exposed(*mFirst));
    PinGLDrivers();
    // Bit 0 is the settings box and bits 1 to 3 are the three rows, so 0xF means all expanded.
    EXPECT_EQ(mFirst->GetExpansionStates(), 0xF);
    EXPECT_TRUE(small[2]->IsMasterShown());
    small[2]->SetExpand(false);
    // Collapsing the lowest row moves the master pair to the lowest row still expanded.
    EXPECT_TRUE(small[1]->IsMasterShown());
    EXPECT_FALSE(small[2]->IsMasterShown());
    mFirst->UpdateExpansionStates(0);
    EXPECT_EQ(mFirst->GetExpansionStates(), 0);
    // With nothing expanded, the master pair stays on the first row, even though that row is
    // collapsed.
    EXPECT_TRUE(small[0]->IsMasterShown());
    EXPECT_FALSE(small[0]->IsExpanded());
    // With bit 0 clear, the settings group box is hidden.
    EXPECT_TRUE(mFirst->findChild<QGroupBox*>()->isHidden());
    mFirst->UpdateExpansionStates(0x7FFFFFFF);
    // Bits above the four are dropped: 0x7FFFFFFF gives 0xF.
    EXPECT_EQ(mFirst->GetExpansionStates(), 0xF);
    EXPECT_TRUE(small[2]->IsMasterShown());
    mFirst->hide();
}

TEST_F(MeterBridgeWindowTest, MetersShowTheStreamedLevelsAndThePointsFollowTheConsole)
{
    // Channel 1 at full scale, channel 6 at about -19.8 dB (24 of 81 pixels),
    // the master pair silent.
    std::vector<uint8_t> levels(74, 0);
    levels[0] = 255;
    levels[5] = 26;
    mSmall->SetLevels(levels);
    // Points 3, 1 and 2, later read back from combo boxes 1 to 3.
    mSmall->SetPoints(3, 1, 2);
    mSmall->SetRate(30);
    mFirst->show();
    ASSERT_TRUE(Exposed(*mFirst));
    PinGLDrivers();
    NKorvid::CMeter* meter = mFirst->GetRows()[0]->GetMeter();
    ASSERT_TRUE(WaitUntil([meter]() {
        return meter->GetMeterValue(0) == 0.0 && std::fabs(meter->GetMeterValue(5) + 19.8) < 0.1 &&
               meter->GetMeterValue(1) == -48.0;
    }));
    const unsigned long polls = meter->GetPollCount();
    // Two more polls after the values arrive make sure the framebuffer was drawn with them.
    ASSERT_TRUE(WaitUntil([meter, polls]() { return meter->GetPollCount() > polls + 1; }));
    const QImage grab = meter->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage on = QImage(QStringLiteral(":/KvWidgets/images/MBMeterOn.png")).convertToFormat(QImage::Format_RGB32);
    const QImage off =
        QImage(QStringLiteral(":/KvWidgets/images/MBMeterOff.png")).convertToFormat(QImage::Format_RGB32);
    const int H = 81;
    for (int row = 0; row < H; ++row) {
        // Rows count up from the bottom pixel, so row 0 is y = 80.
        const int y = H - 1 - row;
        // Each channel's column at offset 5 is compared with column 5 of the lit and unlit images.
        // Channel 1 is lit to the top, channel 6 only for its lowest 24 rows.
        EXPECT_EQ(grab.pixel(meter->GetChannelX(0) + 5, y), on.pixel(5, y)) << row;
        EXPECT_EQ(grab.pixel(meter->GetChannelX(5) + 5, y), row < 24 ? on.pixel(5, y) : off.pixel(5, y)) << row;
    }
    // Points reported by the console reach the combo boxes.
    const QList<QComboBox*> boxes = mFirst->findChildren<QComboBox*>();
    // Boxes 1 to 3 show the points; box 0 is not checked here.
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_TRUE(WaitUntil([&boxes]() {
        return boxes[1]->currentIndex() == 3 && boxes[2]->currentIndex() == 1 && boxes[3]->currentIndex() == 2;
    }));
    EXPECT_EQ(boxes[1]->currentText(), QStringLiteral("Pre Insert"));

    // The user's choice is sent; the console's next frames bring it back.
    boxes[1]->setCurrentIndex(1);
    // Sends the choice to the console, which logs the new full-channel point 1 with the other two
    // unchanged.
    mFirst->MeterPointFullChMenuSelect(1);
    EXPECT_TRUE(WaitUntil([this]() { return mSmall->GetPointLog().size() == 1; }));
    EXPECT_EQ(mSmall->GetPointLog()[0], (tBytes{1, 1, 2}));
    // The parameter becomes 1 only once the console's later frames report it.
    EXPECT_TRUE(WaitUntil([]() { return Parm(kParmID_MeterPointFullChannels, 0) == 1.0; }));

    // "Average" reads parameter 12.
    mFirst->SetMeterType(QStringLiteral("Average"));
    // The meters switch parameter along with the meter type.
    EXPECT_EQ(meter->GetParmID(), kParmID_AverageMeter);
    EXPECT_EQ(mFirst->GetMeterTypeAsString(), QStringLiteral("Average"));
    // Rate 0 stops the console's stream before the window hides.
    mSmall->SetRate(0);
    mFirst->hide();
}

TEST_F(MeterBridgeWindowTest, SettingsKeptPerConsole)
{
    mFirst->move(40, 80);
    // 0x5 sets bits 0 and 2.
    mFirst->UpdateExpansionStates(0x5); // settings and the second row
    mFirst->SetMeterType(QStringLiteral("Average"));
    mFirst->show();
    ASSERT_TRUE(Exposed(*mFirst));
    // Saved while shown, so the stored state is visible.
    mFirst->SaveSettings();
    mFirst->hide();

    const tToken token = mFirst->GetToken();
    mFirst.reset();
    mFirst.reset(new CMeterBridgeWindow(nullptr, token, Qt::Window));
    // The saved visible state makes RestoreSettings show the window again, back at 40, 80.
    mFirst->RestoreSettings();
    EXPECT_TRUE(mFirst->IsShown());
    EXPECT_EQ(mFirst->GetExpansionStates(), 0x5);
    EXPECT_EQ(mFirst->GetMeterTypeAsString(), QStringLiteral("Average"));
    EXPECT_EQ(mFirst->GetRows()[0]->GetMeter()->GetParmID(), kParmID_AverageMeter);
    // With the third row collapsed, the master pair sits on the second row.
    EXPECT_TRUE(mFirst->GetRows()[1]->IsMasterShown());
    EXPECT_EQ(mFirst->pos(), QPoint(40, 80));
    mFirst->hide();
}

// Receives one kind of posted event and counts it.
class CProbe : public QObject
{
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 417);

    bool event(QEvent* inEvent) override
    {
        // Every other event goes to QObject's own handler.
        if (inEvent->type() != kType)
            return QObject::event(inEvent);
        ++mSeen;
        return true;
    }
    int mSeen = 0;
};

// The sizes are worked out without a nested event loop: nothing else that
// waits in the application's queue runs from inside a click or a start-up.
TEST_F(MeterBridgeWindowTest, ExpandingDeliversNoOtherPendingEvent)
{
    const tToken token = mFirst->GetToken();
    stMeterBridgeSettings stored;
    stored.mVisible = true;
    stored.mExpansionStates = 0x5;
    // Stored under the serial's short text form, the key RestoreSettings looks up: shown, with the
    // settings box and second row expanded.
    CKDASettings().SetMeterBridgeSettings(mHost.Connections().GetSerialNumber(token).AsQString(), stored);

    const std::vector<NKorvid::CMeterRow*>& rows = mFirst->GetRows();
    // The height with everything expanded, to compare against after the steps.
    const int full = mFirst->height();
    std::unique_ptr<CMeterBridgeWindow> restored;
    CProbe probe;
    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"the lowest row's button", [&]() { rows[2]->GetButton()->click(); }},
        {"the settings button",
         [&]() {
             mFirst->findChild<NKorvid::CExpansionButton*>(QStringLiteral("settings expansion button"))->click();
         }},
        {"all expanded again", [&]() { mFirst->UpdateExpansionStates(0x7FFFFFFF); }},
        {"showing", [&]() { mFirst->show(); }},
        {"a window made and restored at start-up",
         [&]() {
             restored.reset(new CMeterBridgeWindow(nullptr, token, Qt::Window));
             restored->RestoreSettings();
         }},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const auto& step = steps[i];
        // Posted before each step. If act() ran a nested event loop, the probe would be delivered
        // there and mSeen would already be 1.
        QCoreApplication::postEvent(&probe, new QEvent(CProbe::kType));
        step.act();
        EXPECT_EQ(0, probe.mSeen) << step.what;
        // Delivers only the probe's event, showing it was still pending after the step.
        QCoreApplication::sendPostedEvents(&probe, CProbe::kType);
        EXPECT_EQ(1, probe.mSeen) << step.what;
        probe.mSeen = 0;
        if (i == 0) {
            // ...and yet the window fits its rows at once.
            EXPECT_LT(mFirst->height(), full);
            EXPECT_EQ(mFirst->size(), mFirst->sizeHint());
            EXPECT_TRUE(rows[1]->IsMasterShown());
        }
    }
    // Once every row is expanded again, the window is back to its full height.
    EXPECT_EQ(mFirst->height(), full);
    ASSERT_TRUE(restored->IsShown());
    // The window restored at start-up is shown, with the stored states and a size that fits them.
    EXPECT_EQ(0x5, restored->GetExpansionStates());
    EXPECT_EQ(restored->size(), restored->sizeHint());
    mFirst->hide();
    restored->hide();
}

// A stored place out of sight and values of the wrong type: the window opens
// where it can be seen, with the defaults.
TEST_F(MeterBridgeWindowTest, StoredSettingsAreHeldToTheScreenAndTheirTypes)
{
    // The group RestoreSettings reads for this window, keyed by the serial's short text form.
    const QString group = QStringLiteral("meterbridge/") +
                          mHost.Connections().GetSerialNumber(mFirst->GetToken()).AsQString() + QStringLiteral("/");
    {
        // Scoped so this QSettings object writes its values out when destroyed, before
        // RestoreSettings reads them.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope,
                      QString::fromLatin1(CKDASettings::kCompanyNameWithCom),
                      QString::fromLatin1(CKDASettings::kAppName));
        raw.clear();
        // -20000 on both axes is far off any screen.
        raw.setValue(group + QStringLiteral("posx"), -20000);
        raw.setValue(group + QStringLiteral("posy"), -20000);
        raw.setValue(group + QStringLiteral("visible"), QStringLiteral("banana"));
        raw.setValue(group + QStringLiteral("expstates"), QStringLiteral("lots"));
        raw.setValue(group + QStringLiteral("metertype"), QStringLiteral("Loud"));
    }
    mFirst->RestoreSettings();
    // An off-screen position is replaced by the top-left corner of the available desktop area.
    EXPECT_EQ(CIoBasicHelper::GetAvailableDesktopRect().topLeft(), mFirst->pos());
    // A non-boolean visible, a non-numeric expansion and an unknown meter type fall back to
    // hidden, 0xF and "Regular".
    EXPECT_FALSE(mFirst->IsShown());
    EXPECT_EQ(0xF, mFirst->GetExpansionStates());
    EXPECT_EQ(QStringLiteral("Regular"), mFirst->GetMeterTypeAsString());
}

} // namespace
