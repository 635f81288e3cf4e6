// The console information box, the console selector and the preference
// window against simulated consoles.
#include "MainWindowFixture.h"

#include "CFListView.h"
#include "MixerInfoBox.h"
#include "MixerPopup.h"
#include "PreferenceWindow.h"
#include "ProjectEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace NKDATest;

namespace {

// Keeps the project events that reach the application object.
class CAppEventSpy : public QObject
{
public:
    CAppEventSpy() { QCoreApplication::instance()->installEventFilter(this); }
    ~CAppEventSpy() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* inObject, QEvent* inEvent) override
    {
        if (inObject == QCoreApplication::instance()) {
            if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent))
                mSeen << QString::number(event->GetKind()) + QLatin1Char(' ') + event->GetText() + QLatin1Char(' ') +
                             QString::number(event->GetValue()) + QLatin1Char(' ') +
                             QString::number(static_cast<qint64>(event->GetToken()));
        }
        return false;
    }
    // Lets posted events arrive.
    QStringList Seen()
    {
        QCoreApplication::sendPostedEvents();
        return mSeen;
    }

    QStringList mSeen;
};

const QString kMTCPortChanged = QStringLiteral("14 MTCPortChanged 0 4294967295");

class PreferenceWindowTest : public CMainWindowFixture
{
protected:
    // Each console with an ID tag of its own (the seconds differ).
    void StartConsoles(const std::vector<std::string>& inUsers)
    {
        uint8_t second = 9;
        for (const std::string& user : inUsers) {
            stConsoleConfig config;
            config.mUserName = user;
            config.mIdTag[4] = static_cast<uint8_t>(0xC0 | second);
            config.mIdTag[5] = static_cast<uint8_t>(config.mIdTag[0] ^ config.mIdTag[1] ^ config.mIdTag[2] ^
                                                    config.mIdTag[3] ^ config.mIdTag[4]);
            ++second;
            mSim.Start(config);
        }
    }
    CPreferenceWindow& Prefs() { return *mWindow->GetPreferenceWindow(); }
    static QString FullName(tToken inToken)
    {
        return CQTUtils::WToQ(CConnectionManager::Instance().GetFullName(inToken));
    }
    static QStringList Entries(const QComboBox& inList)
    {
        QStringList entries;
        for (int i = 0; i < inList.count(); ++i)
            entries << inList.itemText(i);
        return entries;
    }
    // Over ALSA a console's ports carry the kernel's names, never "Port 3";
    // its third port is its timecode input all the same.
    void ExpectTimecodeListOverAlsa(CFakeUsbMidiBridge::tPortNames inNames)
    {
        mSim.UseFakeAlsa(inNames);
        StartConsoles({"Stage"});
        const std::vector<tToken> tokens = FindConsoles(1);
        mWindow->SetupMenu();
        EXPECT_EQ((QStringList{QStringLiteral("Midi Through Port-0"), FullName(tokens[0]) + " Port 3 (MTC)"}),
                  Entries(*Prefs().GetMTCList()));
        // Midi Through is input 0, the console's ports 1 to 3.
        EXPECT_EQ(1, Prefs().MTCMenuIndexFromMIDIDeviceId(3));
        EXPECT_EQ(-1, Prefs().MTCMenuIndexFromMIDIDeviceId(2));
    }
};

TEST_F(PreferenceWindowTest, InformationBoxTextsPerStatusAndChoosingAConsoleMakesItCurrent)
{
    StartConsoles({"A", "B", "C"});
    CMainWindow& window = MakeWindow();
    CMixerInfoBox* box = window.GetMixerInfoBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(box, window.GetMixerInfoBoxWidget());
    EXPECT_EQ(QStringLiteral("Mixer information"), box->title());
    // Before the search.
    EXPECT_EQ(QStringLiteral("Disconnected"), box->GetLabel()->text());

    const std::vector<tToken> tokens = FindConsoles(3);
    window.SetupMenu();
    // No current console yet: the label names the entry the list shows.
    EXPECT_EQ(QStringLiteral("Connected to:") + CQTUtils::WToQ(CConnectionManager::Instance().GetDeviceName(tokens[0])),
              box->GetLabel()->text());
    EXPECT_EQ((QStringList{FullName(tokens[0]), FullName(tokens[1]), FullName(tokens[2])}), Entries(*box->GetList()));

    // The second entry is the second console in token order; the label follows.
    emit box->GetList()->activated(1);
    EXPECT_EQ(tokens[1], window.GetCurrentMixerToken());
    EXPECT_EQ(QStringLiteral("Connected to:") + CQTUtils::WToQ(CConnectionManager::Instance().GetDeviceName(tokens[1])),
              box->GetLabel()->text());
    // A current console set elsewhere shows in the box too.
    window.SetCurrentMixerToken(tokens[2]);
    EXPECT_EQ(2, box->GetList()->currentIndex());
}

// A console in its boot loader has no card to list: the box names it and
// says why, and the empty card browser tells what to do.
TEST_F(PreferenceWindowTest, InformationBoxNamesAConsoleInItsBootLoader)
{
    stConsoleConfig loader;
    loader.mRunsBootLoader = true;
    loader.mUserName = "Stage";
    mSim.Start(loader);
    StartConsoles({"FOH"});
    CMainWindow& window = MakeWindow();
    const std::vector<tToken> tokens = FindConsoles(2);
    ASSERT_FALSE(CConnectionManager::Instance().IsRunningMixerOS(tokens[0]));
    window.SetupMenu();
    CMixerInfoBox* box = window.GetMixerInfoBox();
    const CCFListView* cards = dynamic_cast<const CCFListView*>(window.GetCardBrowserWidget());
    ASSERT_NE(nullptr, cards);
    const QString name = CQTUtils::WToQ(CConnectionManager::Instance().GetDeviceName(tokens[0]));
    EXPECT_EQ(kNoToken, window.GetCurrentMixerToken());
    EXPECT_EQ(QStringLiteral("Connected to:") + name + QStringLiteral(" (boot loader)"), box->GetLabel()->text());
    EXPECT_TRUE(cards->GetEmptyHint().startsWith(FullName(tokens[0]) + QStringLiteral(" runs its boot loader")))
        << cards->GetEmptyHint().toStdString();
    EXPECT_TRUE(cards->GetEmptyHint().contains(QStringLiteral("Firmware Update")));

    // The console in its firmware, chosen: its card is what counts.
    emit box->GetList()->activated(1);
    EXPECT_EQ(QStringLiteral("Connected to:") + CQTUtils::WToQ(CConnectionManager::Instance().GetDeviceName(tokens[1])),
              box->GetLabel()->text());
    EXPECT_EQ(QString(), cards->GetEmptyHint());
}

// A console's name is whatever its user typed: never read as markup.
TEST_F(PreferenceWindowTest, InformationBoxShowsTheConsolesNameAsItIs)
{
    stConsoleConfig config;
    config.mName = "<font color=red size=6><b>HACKED</b></font>";
    mSim.Start(config);
    CMainWindow& window = MakeWindow();
    FindConsoles(1);
    window.SetupMenu();
    QLabel* label = window.GetMixerInfoBox()->GetLabel();
    EXPECT_EQ(QStringLiteral("Connected to:<font color=red size=6><b>HACKED</b></font>"), label->text());
    EXPECT_EQ(Qt::PlainText, label->textFormat());
}

TEST_F(PreferenceWindowTest, InformationBoxStaysDisconnectedWithoutConsoles)
{
    CMainWindow& window = MakeWindow();
    FindConsoles(0);
    window.GetMixerInfoBox()->Update();
    EXPECT_EQ(QStringLiteral("Disconnected"), window.GetMixerInfoBox()->GetLabel()->text());
    EXPECT_EQ(0, window.GetMixerInfoBox()->GetList()->count());
}

TEST_F(PreferenceWindowTest, ConsoleSelectorReportsTheChosenConsole)
{
    StartConsoles({"A", "B", "C"});
    const std::vector<tToken> tokens = FindConsoles(3);
    CMixerPopup popup(nullptr);
    popup.UpdateMixerList();
    // The first entry shows while the current token stays none.
    EXPECT_EQ(0, popup.currentIndex());
    EXPECT_EQ(kNoToken, popup.GetCurrentMixer());
    // An unknown token changes nothing.
    popup.SetCurrentMixer(kNoToken);
    popup.SetCurrentMixer(12345);
    EXPECT_EQ(0, popup.currentIndex());
    EXPECT_EQ(kNoToken, popup.GetCurrentMixer());

    QSignalSpy chosen(&popup, &CMixerPopup::MixerSelected);
    emit popup.activated(1);
    ASSERT_EQ(1, chosen.size());
    EXPECT_EQ(tokens[1], chosen.first().first().value<tToken>());
    EXPECT_EQ(tokens[1], popup.GetCurrentMixer());
    popup.SetCurrentMixer(tokens[2]);
    EXPECT_EQ(2, popup.currentIndex());
    popup.UpdateMixerList();
    EXPECT_EQ(2, popup.currentIndex());
}

TEST_F(PreferenceWindowTest, TimecodeListHoldsTheConsolesThirdPortsAndOtherInputs)
{
    StartConsoles({"Stage", "FOH"});
    mSim.AddForeignSource("Keys");
    const std::vector<tToken> tokens = FindConsoles(2);
    mWindow->SetupMenu();
    EXPECT_EQ((QStringList{FullName(tokens[0]) + " Port 3 (MTC)", FullName(tokens[1]) + " Port 3 (MTC)", "Keys"}),
              Entries(*Prefs().GetMTCList()));
    // Console 0's inputs are 0..2, console 1's 3..5, then the keyboard.
    EXPECT_EQ(2u, Prefs().MIDIDeviceIdFromMTCMenuIndex());
    EXPECT_EQ(2, Prefs().MTCMenuIndexFromMIDIDeviceId(6));
    EXPECT_EQ(-1, Prefs().MTCMenuIndexFromMIDIDeviceId(0));
    // A control input is never selected.
    Prefs().SetMTCInMenu(3);
    EXPECT_EQ(0, Prefs().GetMTCList()->currentIndex());
    Prefs().SetMTCInMenu(5);
    EXPECT_EQ(1, Prefs().GetMTCList()->currentIndex());
    EXPECT_TRUE(CPreferenceWindow::IsCommPort(0));
    EXPECT_FALSE(CPreferenceWindow::IsCommPort(2));
}

TEST_F(PreferenceWindowTest, OverAlsaTheThirdPortOfAConsoleIsItsTimecodeInputWithNumberedNames)
{
    ExpectTimecodeListOverAlsa(CFakeUsbMidiBridge::kNamesNumbered);
}

TEST_F(PreferenceWindowTest, OverAlsaTheThirdPortOfAConsoleIsItsTimecodeInputWithJackNames)
{
    ExpectTimecodeListOverAlsa(CFakeUsbMidiBridge::kNamesJacks);
}

TEST_F(PreferenceWindowTest, MTCInOpensAndClosesTheSelectedInputWithItsEvent)
{
    StartConsoles({"Stage"});
    mSim.AddForeignSource("Keys");
    FindConsoles(1);
    mWindow->SetupMenu();
    CMidiManager* midi = CMidiManager::Instance();
    CAppEventSpy spy;

    // Choosing while unchecked only changes the selection.
    Prefs().GetMTCList()->setCurrentIndex(1);
    emit Prefs().GetMTCList()->activated(1);
    EXPECT_FALSE(midi->GetInDeviceOpened(3));
    EXPECT_TRUE(spy.Seen().isEmpty());

    Prefs().GetMTCInBox()->click();
    EXPECT_TRUE(midi->GetInDeviceOpened(3));
    EXPECT_EQ(3u, CConnectionManager::Instance().GetCurrentMTCSourcePort());
    EXPECT_EQ(QStringList{kMTCPortChanged}, spy.Seen());

    Prefs().GetMTCInBox()->click();
    EXPECT_FALSE(midi->GetInDeviceOpened(3));
    // The control input stays open whatever happens here.
    EXPECT_TRUE(midi->GetInDeviceOpened(0));

    // Already open: nothing.
    ASSERT_EQ(0, midi->OpenInputDevice(3));
    Prefs().GetMTCInBox()->click();
    EXPECT_EQ(1, spy.Seen().size());

    // Choosing the console's third port while checked moves the input.
    Prefs().GetMTCList()->setCurrentIndex(0);
    emit Prefs().GetMTCList()->activated(0);
    EXPECT_TRUE(midi->GetInDeviceOpened(2));
    EXPECT_FALSE(midi->GetInDeviceOpened(3));
    EXPECT_EQ(2u, CConnectionManager::Instance().GetCurrentMTCSourcePort());
    EXPECT_EQ(2, spy.Seen().size());
    EXPECT_EQ(QStringLiteral("Stage Port 3 (MTC)"), Prefs().GetCurrentMTCPortName().section(QStringLiteral(": "), 1));
}

TEST_F(PreferenceWindowTest, AnInputThatFailsToOpenGivesTheListBackToThePreviousOne)
{
    StartConsoles({"Stage"});
    mSim.AddForeignSource("Keys");
    FindConsoles(1);
    mWindow->SetupMenu();
    CAppEventSpy spy;
    Prefs().GetMTCList()->setCurrentIndex(1);
    Prefs().GetMTCInBox()->click();
    ASSERT_EQ(1, spy.Seen().size());

    mSim.GetPlatform().RefusePorts(true);
    Prefs().GetMTCList()->setCurrentIndex(0);
    emit Prefs().GetMTCList()->activated(0);
    EXPECT_EQ(1, Prefs().GetMTCList()->currentIndex());
    EXPECT_EQ(3u, CConnectionManager::Instance().GetCurrentMTCSourcePort());
    EXPECT_EQ((QStringList{kMTCPortChanged, kMTCPortChanged}), spy.Seen());
    mSim.GetPlatform().RefusePorts(false);
}

TEST_F(PreferenceWindowTest, WithNoInputListedMTCInOnlyTogglesItsMark)
{
    MakeWindow();
    CAppEventSpy spy;
    EXPECT_EQ(0, Prefs().GetMTCList()->count());
    Prefs().GetMTCInBox()->click();
    EXPECT_TRUE(Prefs().GetMTCInEnable());
    Prefs().SetMTCInEnable(false);
    EXPECT_FALSE(Prefs().GetMTCInEnable());
    EXPECT_TRUE(spy.Seen().isEmpty());
}

TEST_F(PreferenceWindowTest, TimecodeInputAndTransportConsoleComeBackAtTheNextStart)
{
    StartConsoles({"Stage", "FOH"});
    mSim.AddForeignSource("Keys");
    {
        const std::vector<tToken> tokens = FindConsoles(2);
        mWindow->SetupMenu();
        Prefs().GetMTCList()->setCurrentIndex(2);
        Prefs().GetMTCInBox()->click();
        emit Prefs().GetTransportSelector()->activated(1);
        EXPECT_EQ(tokens[1], Prefs().GetTransportTargetMixer());
        mWindow->SaveWindowSettings();
    }
    unsigned port = 0;
    EXPECT_EQ(QStringLiteral("Keys"), CKDASettings().GetLastUsedMTCPort(&port));
    EXPECT_EQ(6u, port);
    EXPECT_TRUE(CKDASettings().GetMTCEnabled(0));

    // The next run: the same consoles found again. A new process starts
    // with no events posted by the last one: what this run posted (the port
    // change of the click above) is delivered now, not whenever the next
    // run first processes events, which may be only under the spy's eyes.
    QCoreApplication::sendPostedEvents();
    mWindow->StopEventQueue();
    mWindow.reset();
    DeleteConsumer();
    CProjectManager::Destroy();
    CConnectionManager::Destroy();
    CMidiManager::Destroy();
    MakeWindow();
    const std::vector<tToken> tokens = FindConsoles(2);
    mWindow->SetupMenu();
    EXPECT_EQ(tokens[1], Prefs().GetTransportTargetMixer());
    CAppEventSpy spy;
    mWindow->RestoreOpenedWindow();
    EXPECT_TRUE(Prefs().GetMTCInEnable());
    EXPECT_EQ(QStringLiteral("Keys"), Prefs().GetCurrentMTCPortName());
    EXPECT_TRUE(CMidiManager::Instance()->GetInDeviceOpened(6));
    EXPECT_EQ(QStringList{kMTCPortChanged}, spy.Seen());
}

TEST_F(PreferenceWindowTest, SwitchesAreStoredAtOnceOrAtQuitAndReadBack)
{
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    EXPECT_TRUE(Prefs().GetSaveBox()->isChecked());
    EXPECT_TRUE(Prefs().GetDirectQuitBox()->isChecked());

    Prefs().GetSkipConfBox()->click();
    Prefs().GetAutoProgressCloseBox()->click();
    Prefs().GetDirectQuitBox()->click();
    Prefs().GetSaveBox()->click();
    Prefs().GetSplashBox()->click();
    EXPECT_TRUE(window.GetSkipConfirmation());
    EXPECT_FALSE(window.GetSaveWindowSize());
    CKDASettings settings;
    EXPECT_TRUE(settings.GetSkipBackupRestoreConfirmation());
    EXPECT_TRUE(settings.GetHideProgress());
    EXPECT_FALSE(settings.GetQuitConfirmation());
    // Not before the quit.
    EXPECT_TRUE(settings.GetWindowSaveState());
    window.SaveWindowSettings();
    EXPECT_FALSE(CKDASettings().GetWindowSaveState());

    // The next start shows them.
    mWindow->StopEventQueue();
    mWindow.reset();
    MakeWindow().ReadAndSetWindowSettings();
    EXPECT_FALSE(Prefs().GetSaveBox()->isChecked());
    EXPECT_TRUE(Prefs().GetSkipConfBox()->isChecked());
    EXPECT_FALSE(Prefs().GetDirectQuitBox()->isChecked());
    EXPECT_TRUE(Prefs().GetAutoProgressCloseBox()->isChecked());
}

TEST_F(PreferenceWindowTest, HostTimeFromTheClockWhileShown)
{
    EXPECT_EQ(QStringLiteral("2007/3/5, 9:04:07"),
              CPreferenceWindow::HostTimeText(QDateTime(QDate(2007, 3, 5), QTime(9, 4, 7))));
    EXPECT_EQ(QStringLiteral("2026/12/31, 23:59:59"),
              CPreferenceWindow::HostTimeText(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))));

    CMainWindow& window = MakeWindow();
    QDateTime now(QDate(2007, 3, 5), QTime(9, 4, 7));
    Prefs().SetClock([&now]() { return now; });
    window.show();
    window.displayPreferencePanel();
    EXPECT_TRUE(Prefs().isVisible());
    EXPECT_EQ(QStringLiteral("KDA: Preferences"), Prefs().windowTitle());
    EXPECT_EQ(window.pos() + QPoint(50, 50), Prefs().pos());
    EXPECT_EQ(QStringLiteral("2007/3/5, 9:04:07"), Prefs().GetHostTimeLabel()->text());
    now = now.addSecs(1);
    window.TimerUpdate();
    EXPECT_EQ(QStringLiteral("2007/3/5, 9:04:08"), Prefs().GetHostTimeLabel()->text());

    // "Close" hides it; hidden, it is not refreshed.
    Prefs().GetCloseButton()->click();
    EXPECT_FALSE(Prefs().isVisible());
    now = now.addSecs(1);
    window.TimerUpdate();
    EXPECT_EQ(QStringLiteral("2007/3/5, 9:04:08"), Prefs().GetHostTimeLabel()->text());
    // Nothing to send the clock to yet: the button does nothing.
    Prefs().GetSetClockButton()->click();
}

TEST_F(PreferenceWindowTest, CloseShortcutAlsoClosesTheModalPreferenceWindow)
{
    CMainWindow& window = MakeWindow();
    window.SetupMenu();
    window.show();
    window.displayPreferencePanel();
    // Active for the application right before the key (the shared X
    // display's focus may go to another test program's window at any time).
    QApplication::setActiveWindow(&Prefs());
    ASSERT_EQ(&Prefs(), QApplication::activeWindow());
    QTest::keyClick(&Prefs(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&]() { return !Prefs().isVisible(); }));
    EXPECT_TRUE(window.isVisible());
}

} // namespace
