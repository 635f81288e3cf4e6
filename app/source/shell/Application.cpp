/*
 * Runs the desktop application's life around connected consoles. The constructor creates the
 * hidden main window and a refresh timer, and Init must follow: it opens every MIDI port and
 * starts a two-pass timed console search. The verdict either narrows the MIDI ports to the
 * consoles' own and runs once-per-console version and ID checks, or closes all ports and shows the
 * startup window. Custom events for MIDI ports, file opens and projects arrive through
 * customEvent. The flags mFirmwareCompleted and mLostConnectionShown keep port closures from
 * raising the lost-connection warning, and goingToQuit tears things down in a fixed order.
 */
#include "Application.h"

#include "FirmwareManager.h"
#include "KDADefs.h"
#include "KDAPrompts.h"
#include "KDAResources.h"
#include "KDASettings.h"
#include "KDAStyle.h"
#include "KXCommunicator.h"
#include "MIDIEventConsumer.h"
#include "MainWindow.h"
#include "MidiManager.h"
#include "MidiPortEvent.h"
#include "OpenEvent.h"
#include "PortingAssert.h"
#include "PreferenceWindow.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "QTUtils.h"
#include "StartupWindow.h"

#include <QFileOpenEvent>
#include <QIcon>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstddef>

// Both are compared as hundredths through FirmwareVersionNumber, so "1.50" counts as 150.
const char* const CApplication::kKX1600RequiredVersion = "1.50";
const char* const CApplication::kKX2400RequiredVersion = "1.50";

namespace {

// Where the firmware version warning sends the user.
const char* const kFirmwareDownloadUrl = "https://www.korvid.example/support/downloads";
const char* const kFirmwareDownloadText = "the KORVID support site";

// Tested once per console and check for the run.
bool FirstTest(std::vector<tToken>& ioTested, tToken inToken)
{
    if (std::find(ioTested.begin(), ioTested.end(), inToken) != ioTested.end())
        return false;
    ioTested.push_back(inToken);
    return true;
}

} // namespace

CApplication::CApplication(int& ioArgc, char** ioArgv)
    : QApplication(ioArgc, ioArgv)
    , mMainWindow(nullptr)
    , mStartupWindow(nullptr)
    , mConsumer(nullptr)
    , mShowSplash(false)
    , mFirstSearch(true)
    , mSavedMTCEnabled(false)
    , mFirmwareCompleted(false)
    , mLostConnectionShown(false)
{
    KDAInitResources();
    setWindowIcon(QIcon(QString::fromLatin1(NKDADefs::ImagePath) + QStringLiteral("KDAssistantIcon.png")));
    // Quitting is always explicit: a closed warning box must not end the
    // program while the main window is still hidden.
    setQuitOnLastWindowClosed(false);

    const QStringList args = arguments();
    // Index 0 is the program itself. The first argument ending in .KUP wins, and the rest are
    // ignored.
    for (int i = 1; i < args.size(); ++i) {
        if (IsValidKUPFileName(args[i])) {
            mPendingFirmwareFile = args[i];
            break;
        }
    }

    // The main window exists from construction on, before Init, so that the splash can show during
    // startup.
    mShowSplash = CKDASettings().GetShowSplashState();
    mMainWindow = new CMainWindow();
    if (mShowSplash)
        mMainWindow->DisplaySplashScreen(true);
    mMainWindow->SetSplashState(mShowSplash);

    // Parented to the application, so the timer is deleted with it.
    QTimer* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &CApplication::timerUpdate200ms);
    refresh->start(kRefreshIntervalMs);

    connect(this, &QCoreApplication::aboutToQuit, this, &CApplication::goingToQuit);
}

CApplication::~CApplication()
{
    // The version is written while the main window still exists.
    CKDASettings().WriteKDAVersion();
    // The main window owns the event queue; its windows must go before the
    // application object does.
    delete mMainWindow;
    mMainWindow = nullptr;
}

CApplication* CApplication::KDAApp()
{
    // Yields null if the running instance is not a CApplication.
    return qobject_cast<CApplication*>(QCoreApplication::instance());
}

bool CApplication::IsValidKUPFileName(const QString& inName)
{
    // The check ignores case, and size > 4 rejects a bare ".kup". "fw.kup" passes.
    return inName.size() > 4 && inName.right(4).toUpper() == QStringLiteral(".KUP");
}

bool CApplication::IsKXVersionOlderThanRequired(const QString& inVersion, int inModel)
{
    QString required;
    // For an unknown model, required stays empty and parses to 0, so only a version that parses
    // negative counts as older.
    if (inModel == kMixerModel_KX1600)
        required = QString::fromLatin1(kKX1600RequiredVersion);
    else if (inModel == kMixerModel_KX2400)
        required = QString::fromLatin1(kKX2400RequiredVersion);
    if (inVersion == required)
        return false;
    return FirmwareVersionNumber(inVersion) < FirmwareVersionNumber(required);
}

int CApplication::FirmwareVersionNumber(const QString& inVersion)
{
    // Digits with an optional fraction, as a C-library parse reads them,
    // whatever the locale.
    static const QRegularExpression kLeadingNumber(QStringLiteral("^\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"));
    // Only the first four characters are read. "1.5b" gives 1.5 and so 150, and "10.25" gives 10.2
    // and so 1020. Text with no leading number gives 0.
    const QRegularExpressionMatch match = kLeadingNumber.match(inVersion.left(4));
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double value = match.captured(0).trimmed().toDouble(&ok);
    // Rounded: most hundredths have no exact binary form ("1.15" is
    // 114.999... hundredths), so truncating would lose one.
    return ok ? static_cast<int>(std::lround(value * 100.0)) : 0;
}

void CApplication::Init()
{
    setStyle(new CKDAStyle());
    mMainWindow->ReadAndSetWindowSettings();
    // Stays hidden until the search verdict or a card scan shows it.
    mMainWindow->hide();
    mStartupWindow = new CStartupWindow(mMainWindow, Qt::Dialog);

    CMidiManager* midi = CMidiManager::Instance();
    // This first consumer listens on every input during the search. consolesFound replaces it.
    mConsumer = new CMIDIEventConsumer();
    for (uint32_t i = 0; i < midi->GetInputDeviceNum(); ++i)
        midi->ConnectConsumer(i, mConsumer);

    // MTC is switched off for the search and restored in kxInitialSearchTimerDone after either
    // verdict.
    mSavedMTCEnabled = mMainWindow->IsMTCEnabled();
    mMainWindow->SetMTCEnabled(false);

    // A port that fails to open is noticed by counting, at the verdict.
    midi->OpenAllInOutPort();
    searchKX1600();
}

void CApplication::searchKX1600()
{
    // If SearchKX1600 returns false, no timer is started, and no verdict follows from here.
    if (CConnectionManager::Instance().SearchKX1600())
        QTimer::singleShot(kSearchIntervalMs, this, &CApplication::kxInitialSearchTimerDone);
}

void CApplication::kxInitialSearchTimerDone()
{
    // The first expiry only starts a second search, so the verdict comes after two intervals.
    if (mFirstSearch) {
        mFirstSearch = false;
        searchKX1600();
        return;
    }

    CConnectionManager& connections = CConnectionManager::Instance();
    connections.UpdateStatus();
    const int found = connections.NumOfKX1600();
    if (found > 0)
        consolesFound();
    else
        noConsoleFound();
    mMainWindow->SetMTCEnabled(mSavedMTCEnabled);
    // Carries the console count, which is zero when none was found.
    emit consoleSearchDone(found);
}

void CApplication::consolesFound()
{
    CConnectionManager& connections = CConnectionManager::Instance();
    CMidiManager* midi = CMidiManager::Instance();
    const std::vector<tToken> tokens = connections.GetMixerTokens();

    // Both lists are parallel to tokens, so index n belongs to the nth console.
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> outputs;
    for (tToken token : tokens) {
        inputs.push_back(static_cast<uint32_t>(connections.GetCurrentMidiInPort(token)));
        outputs.push_back(static_cast<uint32_t>(connections.GetCurrentMidiOutPort(token)));
    }
    auto isIn = [](const std::vector<uint32_t>& inList, uint32_t inIndex) {
        return std::find(inList.begin(), inList.end(), inIndex) != inList.end();
    };
    // Every device that no console uses is closed. A port shared by two consoles stays open.
    for (uint32_t i = 0; i < midi->GetInputDeviceNum(); ++i) {
        if (!isIn(inputs, i))
            midi->CloseInputDevice(i);
    }
    for (uint32_t i = 0; i < midi->GetOutputDeviceNum(); ++i) {
        if (!isIn(outputs, i))
            midi->CloseOutputDevice(i);
    }

    mMainWindow->SetupMenu();

    // From here on only the consoles' control inputs reach the queues.
    deleteConsumer();
    mConsumer = new CMIDIEventConsumer();
    for (uint32_t input : inputs)
        midi->ConnectConsumer(input, mConsumer);

    mMainWindow->DisplaySplashScreen(false);

    for (tToken token : tokens) {
        // A console in its firmware has its card read; the scan ends with a
        // project event of kind 11, complete or given up, which shows the
        // main window.
        if (connections.IsRunningMixerOS(token))
            CProjectManager::Instance().RequestCFInfo(token, 0);
        else
            mMainWindow->RestoreOpenedWindow();
        // The boxes wait in a nested loop; a console may be gone afterwards.
        checkKXVersion(token);
        checkSerialNumber(token);
    }

    // A .KUP file from the command line or an earlier file-open event goes to the firmware widget.
    // A later file-open only updates mPendingFirmwareFile.
    if (!mPendingFirmwareFile.isEmpty())
        mMainWindow->SetKUPFileOnFirmwareWidget(mPendingFirmwareFile);
}

bool CApplication::someMidiPortFailedToOpen() const
{
    CMidiManager* midi = CMidiManager::Instance();
    // With four inputs and three opened, this is already true.
    if (midi->GetOpenedInputDeviceNum() != midi->GetInputDeviceNum())
        return true;
    uint32_t producers = 0;
    // An output counts as open when it has a producer.
    for (uint32_t i = 0; i < midi->GetOutputDeviceNum(); ++i) {
        if (midi->GetProducer(static_cast<int>(i)) != nullptr)
            ++producers;
    }
    return producers != midi->GetOutputDeviceNum();
}

void CApplication::noConsoleFound()
{
    // The advice is set before the window shows. Otherwise it keeps its default.
    if (someMidiPortFailedToOpen())
        mStartupWindow->SetAdvice(CStartupWindow::kAdvicePortsInUse);
    // With no console, every port is closed and only the startup window shows; the main window
    // stays hidden.
    CMidiManager::Instance()->CloseAllInOutPort();
    mMainWindow->DisplaySplashScreen(false);
    mStartupWindow->show();
}

void CApplication::checkKXVersion(tToken inToken)
{
    // Each console's version is checked at most once for the life of the application.
    if (!FirstTest(mVersionTested, inToken))
        return;
    CConnectionManager& connections = CConnectionManager::Instance();
    const QString version = CQTUtils::WToQ(connections.GetKX1600Version(inToken));
    if (!IsKXVersionOlderThanRequired(version, connections.GetMixerModel(inToken)))
        return;
    // Names come from the console: never let them become markup.
    const QString name = CQTUtils::WToQ(connections.GetFullName(inToken)).toHtmlEscaped();
    // The link text is translated; the address is a fixed constant.
    const QString link = QStringLiteral("<a href=\"") + QString::fromLatin1(kFirmwareDownloadUrl) +
                         QStringLiteral("\">") + tr(kFirmwareDownloadText) + QStringLiteral("</a>");
    const QString text = tr("<p>Please update ") + name +
                         tr("'s firmware to take advantage of KDAssistant's latest features.") + QStringLiteral("<p>") +
                         tr("Current version: ") + version.toHtmlEscaped() + QStringLiteral("<p>") + tr("Visit ") +
                         link + tr(" to download the latest firmware.");
    CKDAPrompts::Instance().Inform(nullptr, tr("Warning"), text, true);
}

void CApplication::checkSerialNumber(tToken inToken)
{
    if (!FirstTest(mIDTested, inToken))
        return;
    CConnectionManager& connections = CConnectionManager::Instance();
    // A valid serial number ends the check silently.
    if (connections.GetSerialNumber(inToken).IsValid())
        return;
    const QString text = CQTUtils::WToQ(connections.GetFullName(inToken)) +
                         tr(" has an incomplete ID tag.\nPlease contact KORVID support.");
    CKDAPrompts::Instance().Inform(nullptr, tr("Warning"), text, false);
}

void CApplication::SendMeterControl(tToken inToken, bool inOn)
{
    // The meter data is requested only for a console whose meter bridge window is showing.
    if (mMainWindow != nullptr && mMainWindow->IsShowingMeterBridgeWindow(inToken))
        CConnectionManager::Instance().GetKXCommunicator().SendMeterControl(inToken, inOn);
}

void CApplication::SendMeterControl(bool inOn)
{
    for (tToken token : CConnectionManager::Instance().GetMixerTokens())
        SendMeterControl(token, inOn);
}

int CApplication::ShowLostConnectionWarning() const
{
    // The text is escaped and its spacing kept when it becomes rich text.
    const QString text = Qt::convertFromPlainText(tr("KDAssistant lost communication with mixer."), Qt::WhiteSpacePre);
    // A negative return keeps the program running; handleMidiPortEvent quits on anything else.
    return CKDAPrompts::Instance().CriticalQuit(mMainWindow, tr("KDAssistant"), text);
}

void CApplication::SaveSettingsAndQuit()
{
    // Window settings are saved before the event loop ends, because goingToQuit runs after exit.
    mMainWindow->SaveWindowSettings();
    // exit, not quit: quit would first offer every window a close, and the
    // main window's close asks whether to quit.
    QCoreApplication::exit(0);
}

void CApplication::updateCFListView(tToken inToken)
{
    CConnectionManager& connections = CConnectionManager::Instance();
    // The view is refreshed only for the current console, and only while it runs its mixer OS.
    if (connections.NumOfKX1600() > 0 && connections.IsRunningMixerOS(inToken) &&
        inToken == mMainWindow->GetCurrentMixerToken())
        mMainWindow->SetupMixerCFListView();
}

void CApplication::timerUpdate200ms()
{
    mMainWindow->TimerUpdate();
}

void CApplication::deleteConsumer()
{
    // A second call does nothing, since the pointer is cleared.
    if (mConsumer == nullptr)
        return;
    // A consumer that never got an input has no entry in the manager.
    if (CMidiManager::Instance()->DeleteConsumer(mConsumer) != 0)
        delete mConsumer;
    mConsumer = nullptr;
}

void CApplication::goingToQuit()
{
    // The windows are hidden first so nothing is drawn during the teardown below.
    mMainWindow->HideAllWindow();
    // A transfer still running would leave its temporary archive and the
    // console's card locked: it ends as its Cancel would, while the console
    // can still be told.
    CProjectManager::Instance().CancelAllTransfers();
    mMainWindow->screenShotDelete();
    // Nothing may send through the MIDI manager once it is gone: the
    // dispatch thread ends first.
    mMainWindow->StopEventQueue();
    CFirmwareManager::Destroy();
    // The consumer is released while the MIDI manager still exists, because DeleteConsumer goes
    // through it.
    deleteConsumer();
    CMidiManager::Destroy();
    // The main window still exists here; the destructor deletes it.
    CKDASettings().SetShowSplashState(mMainWindow->GetSplashState());
}

bool CApplication::event(QEvent* inEvent)
{
    // The file-open event is reposted as a COpenEvent and handled on a later pass of the loop. The
    // event is consumed even when its path is empty.
    if (inEvent->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(inEvent)->file();
        if (!path.isEmpty())
            QCoreApplication::postEvent(this, new COpenEvent(path));
        return true;
    }
    return QApplication::event(inEvent);
}

void CApplication::customEvent(QEvent* inEvent)
{
    // Any custom type not listed here is treated as a project event.
    switch (static_cast<int>(inEvent->type())) {
    case kMidiPortEventType:
        handleMidiPortEvent(inEvent);
        break;
    case COpenEvent::kOpenEventType: {
        const QString& path = static_cast<COpenEvent*>(inEvent)->GetPath();
        // Files that are not .KUP are ignored.
        if (IsValidKUPFileName(path))
            mPendingFirmwareFile = path;
        break;
    }
    default:
        handleProjectEvent(inEvent);
        break;
    }
}

void CApplication::handleMidiPortEvent(QEvent* inEvent)
{
    const CMidiPortEvent* event = static_cast<CMidiPortEvent*>(inEvent);
    // Only the closing of an input device can mean a lost console.
    if (event->GetEventType() != CMidiPortEvent::kDeviceClosed || event->GetPortType() != CMidiPortEvent::kPortInput)
        return;
    // A console being updated reboots: its ports go and come back.
    if (CFirmwareManager::IsUpgrading() || CFirmwareManager::HasUpgradeSucceeded() || mFirmwareCompleted ||
        mLostConnectionShown)
        return;
    // Closures of ports that no console uses are ignored.
    if (CConnectionManager::Instance().GetTokenFromInputDevId(event->GetDeviceIndex()) == kNoToken)
        return;
    // The flag is set before the box shows, so further closures while it is up raise no second
    // warning. If the user declines to quit, no warning shows again.
    mLostConnectionShown = true;
    if (ShowLostConnectionWarning() >= 0)
        SaveSettingsAndQuit();
}

void CApplication::handleProjectEvent(QEvent* inEvent)
{
    CProjectEvent* event = dynamic_cast<CProjectEvent*>(inEvent);
    PORTING_ASSERT(NULL != event);
    CConnectionManager& connections = CConnectionManager::Instance();
    const tToken token = event->GetToken();
    switch (event->GetKind()) {
    case CProjectEvent::kProjectEvent_FirmwareUpdateDone:
        // Set before the box, so the console's reboot during the box raises no lost-connection
        // warning.
        mFirmwareCompleted = true;
        CKDAPrompts::Instance().Inform(mMainWindow, tr("Firmware Update Completed"),
                                       tr("Completed Firmware update. Please restart KDA"), false);
        SaveSettingsAndQuit();
        break;
    case CProjectEvent::kProjectEvent_GotAllCFInfo:
        if (token == kNoToken)
            break;
        // With no current console yet, the first console in the manager's order becomes current.
        // Its mixer menu is set up before the token is set.
        if (mMainWindow->GetCurrentMixerToken() == kNoToken && connections.IndexOfToken(token) == 0) {
            mMainWindow->GetPreferenceWindow()->SetupMixerMenu();
            mMainWindow->SetCurrentMixerToken(token);
            if (mMainWindow->isHidden())
                mMainWindow->RestoreOpenedWindow();
        }
        // updateCFListView checks again that the console runs its mixer OS.
        if (token == mMainWindow->GetCurrentMixerToken())
            updateCFListView(token);
        break;
    case CProjectEvent::kProjectEvent_ProjectUpdateRequest:
        if (token != kNoToken)
            CProjectManager::Instance().RequestNumOfProject(token);
        break;
    case CProjectEvent::kProjectEvent_MTCPortChanged:
        if (mConsumer != nullptr)
            CMidiManager::Instance()->ConnectConsumer(connections.GetCurrentMTCSourcePort(), mConsumer);
        break;
    case CProjectEvent::kProjectEvent_FirmwareResendReq:
        if (token == kNoToken)
            break;
        // The console is marked as out of its mixer OS, and the main window is told so it can
        // follow the change.
        connections.SetRunningMixerOS(token, false);
        mMainWindow->MixerRunModeChanged(token);
        break;
    default:
        break;
    }
}
