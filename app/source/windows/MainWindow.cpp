#include "MainWindow.h"

#include "BlockingEventQueue.h"
#include "KDADefs.h"
#include "KXCommunicator.h"
#include "KDAParms.h"
#include "KDAPrompts.h"
#include "KDAResources.h"
#include "KDASettings.h"
#include "MeterBridgeWindow.h"
#include "ParmManager.h"
#include "PortingAssert.h"
#include "ProjectEvent.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cstddef>

const char* const CMainWindow::kMainWindowCaption = "KORVID Desk Assistant";
const int CMainWindow::kMainEventQueueID = kKDAEventQueueID;

namespace {

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

void SetBackgroundPicture(QWidget* inWidget, const QPixmap& inPicture)
{
    QPalette palette = inWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(inPicture));
    inWidget->setPalette(palette);
    inWidget->setAutoFillBackground(true);
}

QRect AvailableDesktopRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

CMainWindow::CMainWindow(Qt::WindowFlags inFlags)
    : QMainWindow(nullptr, inFlags)
    , mCurrentMixerToken(kNoToken)
    , mSplashWindow(nullptr)
    , mEventQueue(nullptr)
    , mMTCEnabled(false)
    , mSaveWindowSize(false)
    , mShowSplash(false)
    , mSkipConfirmation(false)
    , mDirectQuit(true)
    , mAutoProgressClose(false)
{
    KDAInitResources();
    // Parameters first, then the queue, then whatever subscribes to it.
    CKDAParms::RegisterAll();
    mEventQueue = new CBlockingEventQueue(kMainEventQueueID);
    mEventQueue->EnablePolling(10);
    // Lists the host's MIDI ports and gives every output its token.
    CConnectionManager::Instance();
    init();
}

CMainWindow::~CMainWindow()
{
    delete mEventQueue;
}

void CMainWindow::init()
{
    const QPixmap splash = Picture("splash.png");
    mSplashWindow = new QWidget(this, Qt::Popup | Qt::SplashScreen);
    mSplashWindow->setObjectName(QStringLiteral("Splash"));
    SetBackgroundPicture(mSplashWindow, splash);
    mSplashWindow->setFixedSize(splash.size());
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1024, 768);
    mSplashWindow->move(screen.width() / 2 - splash.width() / 2, screen.height() / 2 - splash.height() / 2);

    setWindowTitle(QString::fromLatin1(kMainWindowCaption));
    setMinimumSize(800, 600);
    setGeometry(0, 0, 800, 600);
    SetBackgroundPicture(this, Picture("StripTexture.png"));
    setupMainWindow();
}

void CMainWindow::setupMainWindow()
{
    move(AvailableDesktopRect().topLeft());
    setMinimumSize(912, 330);
    setMaximumSize(1200, 1000);
    QWidget* central = new QWidget(this);
    QVBoxLayout* layout = new QVBoxLayout(central);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addLayout(new QHBoxLayout());
    setCentralWidget(central);
}

void CMainWindow::SetupMenu()
{
    // TODO: the meter-bridge windows (none for a console of unknown model),
    // the preference window's console menu, the transport target, the menu
    // bar, the console information box and the firmware window's target.
}

void CMainWindow::SetCurrentMixerToken(tToken inToken)
{
    mCurrentMixerToken = inToken;
}

void CMainWindow::SetupMixerCFListView()
{
    CleanUpCFListView();
}

void CMainWindow::CleanUpCFListView()
{
    // TODO: the card browser's CleanUp.
}

void CMainWindow::SetKUPFileOnFirmwareWidget(const QString& inPath)
{
    // TODO: CFirmwareWindow::SetKUPFile, which loads it.
    mFirmwareFile = inPath;
}

void CMainWindow::DisplaySplashScreen(bool inShow)
{
    mSplashWindow->setVisible(inShow);
}

bool CMainWindow::IsSplashScreenVisible() const
{
    return mSplashWindow->isVisible();
}

void CMainWindow::TimerUpdate()
{
    // TODO: the preference and firmware windows, while each is visible.
}

bool CMainWindow::IsShowingMeterBridgeWindow(tToken inToken) const
{
    return CMeterBridgeWindow::IsShownForToken(inToken);
}

void CMainWindow::HideAllWindow()
{
    // TODO: the timecode and firmware windows.
    CMeterBridgeWindow::HideAll();
    hide();
}

void CMainWindow::RestoreOpenedWindow()
{
    show();
    // TODO: the timecode window and the last timecode input, as at the last quit.
}

QPoint CMainWindow::checkOutOfBounds(const QPoint& inPoint)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(inPoint))
            return inPoint;
    }
    return AvailableDesktopRect().topLeft();
}

void CMainWindow::ReadAndSetWindowSettings()
{
    CKDASettings settings;
    mSaveWindowSize = settings.GetWindowSaveState();
    if (mSaveWindowSize) {
        const QPoint pos =
            checkOutOfBounds(QPoint(settings.GetMainWindowPosX(), settings.GetMainWindowPosY()));
        move(pos);
        resize(settings.GetMainwindowWidth(), settings.GetMainWindowHeight());
    }
    mSkipConfirmation = settings.GetSkipBackupRestoreConfirmation();
    mDirectQuit = settings.GetQuitConfirmation();
    mAutoProgressClose = settings.GetHideProgress();

    CParmManager* parms = CParmManager::Instance();
    parms->GetParmHandle(kParmID_MeterDecayRate)->Set(CIndex(0), CParmVal(static_cast<tDisc>(settings.GetMeterDecayRate())));
    parms->GetParmHandle(kParmID_PeakHoldTime)->Set(CIndex(0), CParmVal(settings.GetMeterPeakHoldTime()));
}

void CMainWindow::SaveWindowSettings()
{
    CKDASettings settings;
    settings.SetWindowSaveState(mSaveWindowSize);
    if (mSaveWindowSize)
        settings.SetMainWindowPos(x(), y(), width(), height());
    settings.SetSkipBackupRestoreConfirmation(mSkipConfirmation);
    settings.SetHideProgress(mAutoProgressClose);
    settings.SetQuitConfirmation(mDirectQuit);

    CParmManager* parms = CParmManager::Instance();
    settings.SaveMeterDecayRate(parms->GetParmHandle(kParmID_MeterDecayRate)->Get<tDisc>(CIndex(0)));
    settings.SaveMeterPeakHoldTime(parms->GetParmHandle(kParmID_PeakHoldTime)->Get<tCont>(CIndex(0)));
}

bool CMainWindow::quitCheck()
{
    // TODO: refuse, without asking, while the firmware manager's update runs.
    if (mDirectQuit)
        return false;
    return !CKDAPrompts::Instance().AskYesNo(this, tr("KDAssistant"), tr("Do you want to quit KDAssistant?"));
}

void CMainWindow::quitRequested()
{
    SaveWindowSettings();
    if (!quitCheck())
        QCoreApplication::exit(0); // decided: no second close round
}

void CMainWindow::closeEvent(QCloseEvent* inEvent)
{
    SaveWindowSettings();
    if (quitCheck()) {
        inEvent->ignore();
        return;
    }
    inEvent->accept();
    // Other top-level windows (timecode, meter bridges) would keep the
    // program running: closing the main window ends it.
    QCoreApplication::exit(0);
}

void CMainWindow::StopEventQueue()
{
    mEventQueue->Stop();
}

void CMainWindow::customEvent(QEvent* inEvent)
{
    CProjectEvent* event = dynamic_cast<CProjectEvent*>(inEvent);
    PORTING_ASSERT(NULL != event);
    switch (event->GetKind()) {
    case CProjectEvent::kProjectEvent_StopMTCInput:
        SetMTCEnabled(event->GetValue() != 0);
        break;
    default:
        break;
    }
}
