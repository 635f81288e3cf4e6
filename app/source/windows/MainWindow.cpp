/*
 * Builds the application's main window. A three-column central area holds the mixer info box and
 * card browser on the left, a button column in the middle and the host browser on the right. The
 * window also owns a splash window, the menu bar and secondary windows such as firmware,
 * preferences, timecode and one meter bridge per mixer, each handled through helper families named
 * by prefix. The constructor sets up resources, parameters, the event queue, the connection
 * manager and diagnostics before the layout and the owned windows. Settings are read by
 * ReadAndSetWindowSettings and written by SaveWindowSettings on every close or quit request.
 * Project buttons take names from the card browser and folders from the host browser and pass them
 * to the project manager.
 */
#include "MainWindow.h"

#include "BlockingEventQueue.h"
#include "IoBasicHelper.h"
#include "KDADefs.h"
#include "KDAParms.h"
#include "KDAPrompts.h"
#include "KDAResources.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "Menu.h"
#include "MeterBridgeWindow.h"
#include "MidiManager.h"
#include "ParmManager.h"
#include "PortingAssert.h"
#include "ProgressWidget.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "QTUtils.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>

const char* const CMainWindow::kMainWindowCaption = "KORVID Desk Assistant";
const char* const CMainWindow::kUpdaterCaption = "KDA: Firmware Updater";
const char* const CMainWindow::kPreferenceCaption = "KDA: Preferences";
const char* const CMainWindow::kTimecodeCaption = "Timecode/Transport";
const char* const CMainWindow::kMixerInfoCaption = "Mixer information";
const char* const CMainWindow::kHostBrowserCaption = "Your Host Computer";
const char* const CMainWindow::kAboutCaption = "About KDA";
const int CMainWindow::kMainEventQueueID = kKDAEventQueueID;

namespace {

const char* const kScreenShotFilter = "PNG Files (*.png)";
// The smallest height allowed, unless the window's contents need more.
const int kMinimumHeight = 330;
const char* const kPngSuffix = ".png";

QPixmap Picture(const char* inName)
{
    return QPixmap(QString::fromLatin1(NKDADefs::ImagePath) + QString::fromLatin1(inName));
}

// Using QPalette::All keeps the background the same in active, inactive and disabled states.
void SetBackgroundPicture(QWidget* inWidget, const QPixmap& inPicture)
{
    QPalette palette = inWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(inPicture));
    inWidget->setPalette(palette);
    inWidget->setAutoFillBackground(true);
}

// Each placeholder holds a column slot until replaceColumnWidget puts the real widget there and
// deletes it.
QWidget* Placeholder(QWidget* inParent, const char* inName)
{
    QWidget* placeholder = new QWidget(inParent);
    placeholder->setObjectName(QString::fromLatin1(inName));
    return placeholder;
}

// The initial value of mSaveFileAsker: a modal dialog with no parent that returns an empty string
// on cancel or when nothing is selected, which makes takeScreenShot stop.
QString DefaultSaveFileAsker(const QString& inCaption, const QString& inFolder, const QString& inFilter)
{
    QFileDialog dialog(nullptr, inCaption, inFolder, inFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog adds the suffix itself, so that its overwrite question is
    // asked about the file that will really be written.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

CMainWindow::CMainWindow(Qt::WindowFlags inFlags)
    : QMainWindow(nullptr, inFlags)
    , mCurrentMixerToken(kNoToken)
    , mMenu(nullptr)
    , mSplashWindow(nullptr)
    , mCentralWidget(nullptr)
    , mCentralLayout(nullptr)
    , mLeftColumn(nullptr)
    , mMiddleColumn(nullptr)
    , mRightColumn(nullptr)
    , mMixerInfoBoxWidget(nullptr)
    , mCardBrowserWidget(nullptr)
    , mHostBrowserWidget(nullptr)
    , mButtonColumn(nullptr)
    , mEventQueue(nullptr)
    , mScreenShotProgress(nullptr)
    , mBackupButton(nullptr)
    , mRestoreButton(nullptr)
    , mBackupAllButton(nullptr)
    , mMTCEnabled(false)
    , mSaveFileAsker(DefaultSaveFileAsker)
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
    // Diagnostics come before the layout; the progress widget and the owned windows are created
    // after it.
    diagnosticsCreate();
    init();
    mScreenShotProgress = new CProgressWidget(this, false);
    createOwnedWindows();
}

CMainWindow::~CMainWindow()
{
    // Owned windows go first, and the event queue is deleted last.
    deleteOwnedWindows();
    delete mEventQueue;
    mEventQueue = nullptr;
}

void CMainWindow::createOwnedWindows()
{
    firmwareCreate();
    preferenceCreate();
    timecodeCreate();
}

void CMainWindow::deleteOwnedWindows()
{
    // Windows are hidden before any is deleted; the meter bridge map is cleared so later loops see
    // no stale pointers.
    timecodeHide();
    for (auto& entry : mMeterBridgeWindows)
        meterBridgeHide(entry.second);
    preferenceHide();
    firmwareHide();
    timecodeDelete();
    for (auto& entry : mMeterBridgeWindows)
        delete entry.second;
    mMeterBridgeWindows.clear();
    diagnosticsDelete();
    screenShotDelete();
}

// The style hint with defaultFamily picks a fixed-pitch family; the size is in pixels, not points.
QFont CMainWindow::MonospaceFont(int inPixelSize, bool inBold)
{
    QFont font;
    font.setStyleHint(QFont::Monospace);
    font.setFamily(font.defaultFamily());
    font.setFixedPitch(true);
    font.setPixelSize(inPixelSize);
    font.setBold(inBold);
    return font;
}

void CMainWindow::init()
{
    mMixerInfoFont = MonospaceFont(10, true);

    const QPixmap splash = Picture("splash.png");
    // Not a popup: a popup grabs the input and closes on an outside click.
    mSplashWindow = new QWidget(this, Qt::SplashScreen | Qt::FramelessWindowHint);
    mSplashWindow->setObjectName(QStringLiteral("Splash"));
    SetBackgroundPicture(mSplashWindow, splash);
    mSplashWindow->setFixedSize(splash.size());
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The splash is centred on the first screen's full geometry. On a 1920x1080 screen a 600x400
    // splash is placed at (660, 340).
    const QRect screen = screens.isEmpty() ? QRect(0, 0, 1024, 768) : screens.first()->geometry();
    mSplashWindow->move(screen.width() / 2 - splash.width() / 2, screen.height() / 2 - splash.height() / 2);

    setWindowTitle(QString::fromLatin1(kMainWindowCaption));
    // setupMainWindow replaces these limits with 912 by kMinimumHeight and 1200 by 1000.
    setMinimumSize(800, 600);
    setGeometry(0, 0, 800, 600);
    SetBackgroundPicture(this, Picture("StripTexture.png"));
    setupMainWindow();
}

void CMainWindow::setupMainWindow()
{
    move(CIoBasicHelper::GetAvailableDesktopRect().topLeft());
    SetBackgroundPicture(this, Picture("StripTexture.png"));
    setMinimumSize(912, kMinimumHeight);
    setMaximumSize(1200, 1000);

    mCentralWidget = new QWidget(this);
    mCentralWidget->setObjectName(QStringLiteral("Central"));
    mCentralLayout = new QVBoxLayout(mCentralWidget);
    mCentralLayout->setContentsMargins(15, 15, 15, 15);
    QHBoxLayout* columns = new QHBoxLayout();
    mCentralLayout->addLayout(columns);
    mLeftColumn = new QVBoxLayout();
    mMiddleColumn = new QVBoxLayout();
    mRightColumn = new QVBoxLayout();
    columns->addLayout(mLeftColumn);
    columns->addLayout(mMiddleColumn);
    columns->addLayout(mRightColumn);
    setCentralWidget(mCentralWidget);

    // Each column starts with a placeholder that its widget replaces.
    mMixerInfoBoxWidget = Placeholder(mCentralWidget, "MixerInfoBoxPlaceholder");
    mLeftColumn->addWidget(mMixerInfoBoxWidget);
    mCardBrowserWidget = Placeholder(mCentralWidget, "CardBrowserPlaceholder");
    mCardBrowserWidget->setMinimumSize(kCardBrowserMinWidth, kCardBrowserMinHeight);
    mCardBrowserWidget->setMaximumSize(kCardBrowserMaxWidth, kCardBrowserMaxHeight);
    mLeftColumn->addWidget(mCardBrowserWidget);
    mHostBrowserWidget = Placeholder(mCentralWidget, "HostBrowserPlaceholder");
    mHostBrowserWidget->setMinimumSize(kHostBrowserMinWidth, kHostBrowserMinHeight);
    mHostBrowserWidget->setMaximumSize(kHostBrowserMaxWidth, kHostBrowserMaxHeight);
    mRightColumn->addWidget(mHostBrowserWidget);

    setupMixerInfoBox();
    cardBrowserCreate();
    setupButtonBox();
    setupHostBrowserBox();
    // Run after every column is filled, because it reads the central widget's size hint.
    holdMinimumHeight();
}

// The larger of kMinimumHeight and the central hint plus the menu bar's height; a hint of 420 with
// a 24-pixel menu bar gives 444.
void CMainWindow::holdMinimumHeight()
{
    // The menu bar counts even before it is shown.
    int needed = mCentralWidget->minimumSizeHint().height();
    if (const QWidget* menu = menuWidget())
        needed += menu->sizeHint().height();
    setMinimumHeight(std::max(kMinimumHeight, needed));
}

// The new widget goes where the old one was, or at the end if the old one is not in the column.
// The caller's slot is updated through the reference, and the old widget is removed and deleted
// unless it is the same widget.
void CMainWindow::replaceColumnWidget(QVBoxLayout* ioColumn, QWidget*& ioSlot, QWidget* inWidget)
{
    PORTING_ASSERT(nullptr != inWidget);
    const int index = ioColumn->indexOf(ioSlot);
    QWidget* old = ioSlot;
    ioColumn->insertWidget(index < 0 ? ioColumn->count() : index, inWidget);
    ioSlot = inWidget;
    if (old != nullptr && old != inWidget) {
        ioColumn->removeWidget(old);
        delete old;
    }
}

void CMainWindow::SetMixerInfoBoxWidget(QWidget* inWidget)
{
    replaceColumnWidget(mLeftColumn, mMixerInfoBoxWidget, inWidget);
}

void CMainWindow::SetCardBrowserWidget(QWidget* inWidget)
{
    // The limits are set before insertion, so the layout sees them at once.
    inWidget->setMinimumSize(kCardBrowserMinWidth, kCardBrowserMinHeight);
    inWidget->setMaximumSize(kCardBrowserMaxWidth, kCardBrowserMaxHeight);
    replaceColumnWidget(mLeftColumn, mCardBrowserWidget, inWidget);
}

void CMainWindow::SetHostBrowserWidget(QWidget* inWidget)
{
    inWidget->setMinimumSize(kHostBrowserMinWidth, kHostBrowserMinHeight);
    inWidget->setMaximumSize(kHostBrowserMaxWidth, kHostBrowserMaxHeight);
    replaceColumnWidget(mRightColumn, mHostBrowserWidget, inWidget);
}

// Children are placed by fixed geometry, not by a layout. Button tops are 150, h+165 and 2h+180,
// where h is the right-arrow icon height; with h = 48 they are 150, 213 and 276, which leaves
// 15-pixel gaps.
void CMainWindow::setupButtonBox()
{
    mButtonColumn = new QWidget(mCentralWidget);
    mButtonColumn->setObjectName(QStringLiteral("ButtonColumn"));
    mButtonColumn->setFixedWidth(kButtonColumnWidth);
    mButtonColumn->setMinimumHeight(330);
    mButtonColumn->setMaximumHeight(1000);

    const QPixmap logo = Picture("korvid_logo.png");
    QLabel* logoLabel = new QLabel(mButtonColumn);
    logoLabel->setPixmap(logo);
    logoLabel->setGeometry(10, 0, logo.width(), logo.height());
    const QPixmap icon = Picture("KDAssistantIcon.png");
    QLabel* iconLabel = new QLabel(mButtonColumn);
    iconLabel->setPixmap(icon);
    iconLabel->setGeometry(0, logoLabel->height(), icon.width(), icon.height());

    auto makeButton = [this](const QString& inText, const char* inIcon, int inY) {
        const QPixmap picture = Picture(inIcon);
        QPushButton* button = new QPushButton(QIcon(picture), inText, mButtonColumn);
        // The object name is the translated caption.
        button->setObjectName(inText);
        button->setIconSize(picture.size());
        button->setGeometry(0, inY, kButtonColumnWidth, picture.height());
        return button;
    };
    const int iconHeight = Picture("arrow_right_green48.png").height();
    mBackupButton = makeButton(tr("Backup"), "arrow_right_green48.png", 150);
    mRestoreButton = makeButton(tr("Restore"), "arrow_left_green48.png", iconHeight + 165);
    mBackupAllButton = makeButton(tr("Backup All"), "backup48.png", 2 * iconHeight + 180);
    connect(mBackupButton, &QPushButton::clicked, this, &CMainWindow::backupProject);
    connect(mRestoreButton, &QPushButton::clicked, this, &CMainWindow::restoreProject);
    connect(mBackupAllButton, &QPushButton::clicked, this, &CMainWindow::backupAllProject);

    mMiddleColumn->addWidget(mButtonColumn);
}

void CMainWindow::setupHostBrowserBox()
{
    // The last used path, or the home folder with a slash, is stored before hostBrowserCreate
    // runs.
    mInitialHostFolder = CKDASettings().GetLastUsedPath();
    if (mInitialHostFolder.isEmpty())
        mInitialHostFolder = QDir::homePath() + QLatin1Char('/');
    hostBrowserCreate();
}

void CMainWindow::SetupMenu()
{
    CConnectionManager& connections = CConnectionManager::Instance();
    const std::vector<tToken> tokens = connections.GetMixerTokens();
    // Bridges already in the map are skipped, so calling this again only adds mixers that are new.
    for (tToken token : tokens) {
        // A console of unknown model has no meter layout to show.
        if (connections.GetMixerModel(token) == kMixerModel_Undefined || mMeterBridgeWindows.count(token) != 0)
            continue;
        QWidget* window = meterBridgeCreate(token);
        if (window == nullptr)
            continue;
        window->setWindowTitle(CQTUtils::WToQ(connections.GetFullName(token)));
        // Each new bridge starts hidden, and its saved settings are applied afterwards.
        meterBridgeHide(window);
        mMeterBridgeWindows[token] = window;
        meterBridgeRestoreSettings(token, window);
    }

    preferenceSetupMixerMenu();

    // The transport mixer is saved by serial number and turned back into a token here.
    const tToken transport = connections.GetTokenOfSerialNumber(CKDASettings().GetTransportMixer());
    preferenceSetTransportTarget(transport);
    timecodeSetTarget(transport);

    // The menu is created once, and the minimum height is recomputed now that it counts.
    if (mMenu == nullptr)
        mMenu = new CMenu(this);
    setMenuBar(mMenu);
    holdMinimumHeight();

    mixerInfoBoxUpdate();
    // The firmware panel targets the first listed mixer.
    if (!tokens.empty())
        firmwareSetTarget(tokens.front());
}

void CMainWindow::SetCurrentMixerToken(tToken inToken)
{
    mCurrentMixerToken = inToken;
    cardBrowserSetCurrentMixer(inToken);
    // The information box names the current console.
    mixerInfoBoxUpdate();
}

void CMainWindow::SetupMixerCFListView()
{
    cardBrowserCleanUp();
    cardBrowserUpdate();
}

void CMainWindow::CleanUpCFListView()
{
    cardBrowserCleanUp();
}

void CMainWindow::MixerRunModeChanged(tToken inToken)
{
    // The card browser is cleared only when the current mixer leaves the mixer OS.
    if (inToken == mCurrentMixerToken && !CConnectionManager::Instance().IsRunningMixerOS(inToken))
        cardBrowserCleanUp();
    mixerInfoBoxUpdate();
}

void CMainWindow::SetKUPFileOnFirmwareWidget(const QString& inPath)
{
    mFirmwareFile = inPath;
    firmwareSetKUPFile(inPath);
}

void CMainWindow::DisplaySplashScreen(bool inShow)
{
    mSplashWindow->setVisible(inShow);
}

bool CMainWindow::IsSplashScreenVisible() const
{
    return mSplashWindow->isVisible();
}

void CMainWindow::SetMTCEnabled(bool inEnabled)
{
    timecodeSetEnabled(inEnabled);
}

bool CMainWindow::IsMTCEnabled() const
{
    return timecodeIsEnabled();
}

void CMainWindow::TimerUpdate()
{
    // Only visible panels get the periodic update.
    if (preferenceIsVisible())
        preferenceTimerUpdate();
    if (firmwareIsVisible())
        firmwareTimerUpdate();
}

bool CMainWindow::IsShowingMeterBridgeWindow(tToken inToken) const
{
    // Asked on the dispatch thread too: the bridges' own thread-safe flag,
    // not the widget's state.
    return CMeterBridgeWindow::IsShownForToken(inToken);
}

void CMainWindow::HideAllWindow()
{
    for (auto& entry : mMeterBridgeWindows)
        meterBridgeHide(entry.second);
    timecodeHide();
    firmwareHide();
    hide();
}

void CMainWindow::RestoreOpenedWindow()
{
    show();
    CKDASettings settings;
    if (settings.GetRestoreTCWindow())
        timecodeShow();

    unsigned port = 0;
    const QString lastPort = settings.GetLastUsedMTCPort(&port);
    CMidiManager* midi = CMidiManager::Instance();
    bool enable = false;
    // MTC input is restored only when the saved port index still exists and that device still has
    // the saved name. Otherwise, for example when port 2 now belongs to another device, it is left
    // disabled.
    if (!lastPort.isEmpty() && port < midi->GetInputDeviceNum() &&
        CQTUtils::WToQ(midi->GetInputDeviceName(port)) == lastPort) {
        CConnectionManager::Instance().SetCurrentMTCSourcePort(port);
        preferenceSelectMTCInput(port);
        enable = settings.GetMTCEnabled(0);
    }
    preferenceSetMTCInEnable(enable);
}

QPoint CMainWindow::checkOutOfBounds(const QPoint& inPoint)
{
    return CIoBasicHelper::BoundedPosition(inPoint);
}

void CMainWindow::ReadAndSetWindowSettings()
{
    CKDASettings settings;
    mSaveWindowSize = settings.GetWindowSaveState();
    // Geometry and timecode placement are applied only when size saving is on; the switches and
    // meter settings are always read.
    if (mSaveWindowSize) {
        // Saved as x() and y(), the frame's corner: placed as that.
        const QPoint pos = checkOutOfBounds(QPoint(settings.GetMainWindowPosX(), settings.GetMainWindowPosY()));
        CWindowPlacement::Place(this, pos, QSize(settings.GetMainwindowWidth(), settings.GetMainWindowHeight()));
        timecodeReadSettings();
    }
    mSkipConfirmation = settings.GetSkipBackupRestoreConfirmation();
    mDirectQuit = settings.GetQuitConfirmation();
    mAutoProgressClose = settings.GetHideProgress();
    preferenceSetSwitches();

    CParmManager* parms = CParmManager::Instance();
    // The decay rate is stored as a discrete value and the peak hold as a continuous one;
    // SaveWindowSettings writes them back the same way.
    parms->GetParmHandle(kParmID_MeterDecayRate)
        ->Set(CIndex(0), CParmVal(static_cast<tDisc>(settings.GetMeterDecayRate())));
    parms->GetParmHandle(kParmID_PeakHoldTime)->Set(CIndex(0), CParmVal(settings.GetMeterPeakHoldTime()));
}

void CMainWindow::SaveWindowSettings()
{
    CKDASettings settings;
    // Timecode visibility is always saved; geometry, bridges and timecode placement only when size
    // saving is on.
    settings.SetRestoreTCWindow(timecodeIsVisible());
    settings.SetWindowSaveState(mSaveWindowSize);
    if (mSaveWindowSize) {
        settings.SetMainWindowPos(x(), y(), width(), height());
        for (auto& entry : mMeterBridgeWindows)
            meterBridgeSaveSettings(entry.first, entry.second);
        timecodeSaveSettings();
    }
    settings.SetSkipBackupRestoreConfirmation(mSkipConfirmation);
    settings.SetHideProgress(mAutoProgressClose);
    settings.SetQuitConfirmation(mDirectQuit);

    CConnectionManager& connections = CConnectionManager::Instance();
    if (preferenceMTCInEnabled()) {
        const uint32_t port = connections.GetCurrentMTCSourcePort();
        settings.SetMTCEnabled(true, 0);
        // The port is saved with its device name so that RestoreOpenedWindow can check it still
        // matches.
        settings.SetLastUsedMTCPort(CQTUtils::WToQ(CMidiManager::Instance()->GetInputDeviceName(port)), port);
    } else {
        settings.SetMTCEnabled(false, 0);
    }
    settings.SetTransportMixer(connections.GetSerialNumber(preferenceTransportTarget()));

    settings.SetLastUsedPath(hostCurrentDir());
    hostStoreFavorites();

    CParmManager* parms = CParmManager::Instance();
    settings.SaveMeterDecayRate(parms->GetParmHandle(kParmID_MeterDecayRate)->Get<tDisc>(CIndex(0)));
    settings.SaveMeterPeakHoldTime(parms->GetParmHandle(kParmID_PeakHoldTime)->Get<tCont>(CIndex(0)));
}

void CMainWindow::SetSaveWindowSize(bool inSave)
{
    // Unlike the three setters below, this and SetSplashState write nothing to the settings here.
    mSaveWindowSize = inSave;
    preferenceSetSwitches();
}

void CMainWindow::SetSplashState(bool inShow)
{
    mShowSplash = inShow;
    preferenceSetSwitches();
}

void CMainWindow::SetSkipConfirmation(bool inSkip)
{
    mSkipConfirmation = inSkip;
    CKDASettings().SetSkipBackupRestoreConfirmation(inSkip);
    preferenceSetSwitches();
}

void CMainWindow::SetDirectQuit(bool inDirect)
{
    mDirectQuit = inDirect;
    CKDASettings().SetQuitConfirmation(inDirect);
    preferenceSetSwitches();
}

void CMainWindow::SetAutoProgressClose(bool inClose)
{
    mAutoProgressClose = inClose;
    CKDASettings().SetHideProgress(inClose);
    preferenceSetSwitches();
}

// Returns true to cancel quitting.
bool CMainWindow::quitCheck()
{
    // A firmware flash cannot be stopped half way: no question, no quit.
    if (firmwareUpgrading())
        return true;
    if (mDirectQuit)
        return false;
    // True when the user answers no.
    return !CKDAPrompts::Instance().AskYesNo(this, tr("KDAssistant"), tr("Do you want to quit KDAssistant?"));
}

void CMainWindow::quitRequested()
{
    // Settings are saved before the question, so they are kept even if quitting is cancelled.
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
    // HostListChanged comes from the host list view and refreshes the host browser; for
    // StopMTCInput a non-zero value enables MTC and zero disables it.
    switch (event->GetKind()) {
    case CProjectEvent::kProjectEvent_HostListChanged:
        hostRefresh();
        break;
    case CProjectEvent::kProjectEvent_StopMTCInput:
        SetMTCEnabled(event->GetValue() != 0);
        break;
    default:
        break;
    }
}

void CMainWindow::keyPressEvent(QKeyEvent* inEvent)
{
    // Every key press is accepted here, F5 after refreshing the host browser.
    if (inEvent->key() == Qt::Key_F5)
        hostRefresh();
    inEvent->accept();
}

void CMainWindow::keyReleaseEvent(QKeyEvent* inEvent)
{
    inEvent->accept();
}

// ---- Menu commands ----

void CMainWindow::renameRequested()
{
    // Routed by focus to the card browser or the host folder view; focus elsewhere does nothing.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return;
    if (focus == mCardBrowserWidget)
        cardBrowserRename();
    else if (focus == hostFolderView())
        hostRename();
}

void CMainWindow::deleteRequested()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return;
    if (focus == mCardBrowserWidget)
        cardBrowserDelete();
    else if (focus == hostFolderView())
        hostDelete();
}

void CMainWindow::EditSelectedProjectMemo()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return;
    if (focus == mCardBrowserWidget)
        cardBrowserEditMemo();
    else if (focus == hostFolderView())
        hostEditMemo();
}

void CMainWindow::closeWindow()
{
    // Closes whichever top-level window is active, which may be a secondary one.
    if (QWidget* active = QApplication::activeWindow())
        active->close();
}

void CMainWindow::displayAboutBox()
{
    QMessageBox* box = new QMessageBox(this);
    box->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setWindowTitle(tr(kAboutCaption));
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("KDAssistant\nDesk assistant for the KX-1600 and KX-2400 mixing consoles.\n"
                    "Copyright KORVID. All rights reserved.\n\n") +
                 tr("Version: ") + QString::fromLatin1(NKDADefs::kVersion) + tr("\nBuild: ") +
                 QString::fromLatin1(NKDADefs::kBuildID));
    box->setIconPixmap(Picture("KDAssistantIcon.png"));
    box->addButton(QMessageBox::Ok);
    // Modeless and deleted when closed; mAboutBox keeps the latest box.
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("AboutBox"));
    mAboutBox = box;
    box->show();
}

void CMainWindow::displayMainWindow()
{
    show();
    raise();
    activateWindow();
}

void CMainWindow::displayTimecodePanel()
{
    timecodeShow();
}

void CMainWindow::displayMeterBridge(int inToken)
{
    // The token arrives as an int from the menu; unknown tokens are ignored, and a bridge is
    // raised only if it is not already active.
    const auto found = mMeterBridgeWindows.find(static_cast<tToken>(inToken));
    if (found == mMeterBridgeWindows.end())
        return;
    meterBridgeShow(found->second);
    if (!found->second->isActiveWindow()) {
        found->second->raise();
        found->second->activateWindow();
    }
}

void CMainWindow::displayFirmwarePanel()
{
    // Shown 50 pixels right of and below the main window's position.
    firmwareShowAt(pos() + QPoint(50, 50));
}

void CMainWindow::displayPreferencePanel()
{
    preferenceShow();
}

void CMainWindow::TransportTargetMixerSelected(tToken inToken)
{
    timecodeSetTarget(inToken);
}

QString CMainWindow::ScreenShotFileName(const QString& inChosen)
{
    // The match ignores case: "shot.PNG" is kept, "shot" becomes "shot.png" and "shot.jpg" becomes
    // "shot.jpg.png".
    if (inChosen.endsWith(QLatin1String(kPngSuffix), Qt::CaseInsensitive))
        return inChosen;
    return inChosen + QLatin1String(kPngSuffix);
}

bool CMainWindow::askOverwrite(const QString& inPath)
{
    return CKDAPrompts::Instance().AskYesNo(
        this, tr("Screen shot"),
        tr("\"%1\" already exists.\nDo you want to replace it?").arg(QFileInfo(inPath).fileName()));
}

void CMainWindow::takeScreenShot()
{
    const QString caption =
        tr("Screen shot: ") + CQTUtils::WToQ(CConnectionManager::Instance().GetFullName(mCurrentMixerToken));
    // The caption names the current mixer, and the dialog starts in the host browser's current
    // folder.
    const QString chosen = mSaveFileAsker(caption, hostCurrentDir(), QString::fromLatin1(kScreenShotFilter));
    if (chosen.isEmpty())
        return;
    const QString path = ScreenShotFileName(chosen);
    // The dialog asked about the name it returned; a name changed here is
    // asked about again.
    if (path != chosen && QFileInfo::exists(path) && !askOverwrite(path))
        return;
    screenShotTake(mCurrentMixerToken, path);
}

// ---- Project actions ----

QStringList CMainWindow::AllProjectNames(const QStringList& inItemTexts)
{
    // Every entry after the first: ["Card","A","B"] gives ["A","B"].
    return inItemTexts.mid(1);
}

QStringList CMainWindow::RestorePaths(const QString& inFolder, const QStringList& inItemTexts)
{
    // Only .kob names are kept, in any case, and the folder gets a '/' unless it is empty. "/x"
    // with ["a.kob","b.txt"] gives ["/x/a.kob"].
    QString folder = inFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QStringList paths;
    for (const QString& text : inItemTexts) {
        if (text.endsWith(QLatin1String(".kob"), Qt::CaseInsensitive))
            paths << folder + text;
    }
    return paths;
}

void CMainWindow::backupProject()
{
    const QStringList names = cardBrowserItemTexts(false);
    if (names.isEmpty())
        return;
    // Only the selected card items are backed up, into the host browser's selected folder.
    CProjectManager::Instance().BackupProjects(mCurrentMixerToken, names, hostSelectedFolder());
}

void CMainWindow::backupAllProject()
{
    const QStringList items = cardBrowserItemTexts(true);
    // No card item at all: no card browser, nothing to back up.
    if (items.isEmpty())
        return;
    CProjectManager::Instance().BackupProjects(mCurrentMixerToken, AllProjectNames(items), hostSelectedFolder());
}

void CMainWindow::restoreProject()
{
    // A restore needs a current mixer that is running the mixer OS.
    if (mCurrentMixerToken == kNoToken || !CConnectionManager::Instance().IsRunningMixerOS(mCurrentMixerToken))
        return;
    const QStringList paths = RestorePaths(hostCurrentDir(), hostSelectedItemTexts());
    if (!paths.isEmpty())
        CProjectManager::Instance().RestoreProjects(mCurrentMixerToken, paths);
}
