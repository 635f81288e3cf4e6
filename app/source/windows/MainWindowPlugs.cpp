// Where the windows and services with their own issues plug into the main
// window. Each function is one call into one window; until that window
// exists the function does nothing, or answers as a hidden, empty window
// would. A window plugs in by including its header here and filling in its
// own group; no other group and no other file of the main window changes.
#include "MainWindow.h"

#include "DiagnosticsReceiver.h"
#include "KDASettings.h"
#include "MixerInfoBox.h"
#include "PreferenceWindow.h"
#include "ScreenShotReceiver.h"
#include "TimecodeWindow.h"

#include <QWidget>

// ---- Console information box (left column, top) ----

void CMainWindow::setupMixerInfoBox()
{
    mMixerInfoBox = new CMixerInfoBox(mCentralWidget, this);
    mMixerInfoBox->setTitle(tr(kMixerInfoCaption));
    mMixerInfoBox->setFont(mMixerInfoFont);
    mMixerInfoBox->Init();
    SetMixerInfoBoxWidget(mMixerInfoBox);
}

void CMainWindow::mixerInfoBoxUpdate()
{
    mMixerInfoBox->Update();
}

// ---- Preference window ----

void CMainWindow::preferenceCreate()
{
    mPreferenceWindow = new CPreferenceWindow(this, Qt::Dialog);
    mPreferenceWindow->setWindowModality(Qt::WindowModal);
    mPreferenceWindow->setWindowTitle(tr(kPreferenceCaption));
    preferenceSetSwitches();
}

void CMainWindow::preferenceSetSwitches()
{
    if (mPreferenceWindow == nullptr)
        return;
    mPreferenceWindow->SetSaveWindowBox(mSaveWindowSize);
    mPreferenceWindow->SetSplash(mShowSplash);
    mPreferenceWindow->SetSkipConfBackupRestore(mSkipConfirmation);
    mPreferenceWindow->SetDirectQuit(mDirectQuit);
    mPreferenceWindow->SetAutoProgressClose(mAutoProgressClose);
}

void CMainWindow::preferenceSetupMixerMenu()
{
    mPreferenceWindow->SetupMixerMenu();
}

void CMainWindow::preferenceSetTransportTarget(tToken inToken)
{
    mPreferenceWindow->SetTransportTargetMixer(inToken);
}

tToken CMainWindow::preferenceTransportTarget() const
{
    return mPreferenceWindow->GetTransportTargetMixer();
}

void CMainWindow::preferenceSelectMTCInput(unsigned inIndex)
{
    mPreferenceWindow->SetMTCInMenu(inIndex);
}

void CMainWindow::preferenceSetMTCInEnable(bool inEnable)
{
    mPreferenceWindow->SetMTCInEnable(inEnable);
}

bool CMainWindow::preferenceMTCInEnabled() const
{
    return mPreferenceWindow->GetMTCInEnable();
}

bool CMainWindow::preferenceIsVisible() const
{
    return mPreferenceWindow->isVisible();
}

void CMainWindow::preferenceTimerUpdate()
{
    mPreferenceWindow->TimerUpdate();
}

void CMainWindow::preferenceShow()
{
    mPreferenceWindow->TimerUpdate();
    mPreferenceWindow->setFixedSize(mPreferenceWindow->sizeHint());
    mPreferenceWindow->UpdateRequest();
    mPreferenceWindow->move(pos() + QPoint(50, 50));
    mPreferenceWindow->show();
}

void CMainWindow::preferenceHide()
{
    mPreferenceWindow->hide();
}

// ---- Card browser (left column, below the information box) ----
// Create it with the central widget as parent, keep it in mCFListView and
// put it in with SetCardBrowserWidget.

void CMainWindow::cardBrowserCreate()
{
}

// The column-0 texts of GetSelectedItemList(inAll), root included.
QStringList CMainWindow::cardBrowserItemTexts(bool) const
{
    return QStringList();
}

void CMainWindow::cardBrowserSetCurrentMixer(tToken)
{
}

void CMainWindow::cardBrowserCleanUp()
{
}

void CMainWindow::cardBrowserUpdate()
{
}

void CMainWindow::cardBrowserRename()
{
}

void CMainWindow::cardBrowserDelete()
{
}

void CMainWindow::cardBrowserEditMemo()
{
}

// ---- Host browser (right column) ----
// Create it with the central widget as parent and GetInitialHostFolder(),
// keep it in mHostListWidget, put it in with SetHostBrowserWidget and hand
// its folder view the card browser.

void CMainWindow::hostBrowserCreate()
{
}

// The folder view, for the focus tests of Rename, Delete and Edit Project Memo.
QWidget* CMainWindow::hostFolderView() const
{
    return nullptr;
}

QString CMainWindow::hostCurrentDir() const
{
    return mInitialHostFolder;
}

QString CMainWindow::hostSelectedFolder() const
{
    return mInitialHostFolder;
}

// The column-0 texts of the folder view's GetSelectedItemList.
QStringList CMainWindow::hostSelectedItemTexts() const
{
    return QStringList();
}

void CMainWindow::hostRefresh()
{
}

void CMainWindow::hostRename()
{
}

void CMainWindow::hostDelete()
{
}

void CMainWindow::hostEditMemo()
{
}

void CMainWindow::hostStoreFavorites()
{
}

// ---- Firmware window and firmware manager ----
// Create: parent this, Qt::Dialog, window-modal, title kUpdaterCaption,
// moved to (150, 150), UpdateMixerFileInfo.

void CMainWindow::firmwareCreate()
{
}

// UpdateMixerFileInfo, move to inPos, show.
void CMainWindow::firmwareShowAt(const QPoint&)
{
}

void CMainWindow::firmwareHide()
{
}

bool CMainWindow::firmwareIsVisible() const
{
    return false;
}

void CMainWindow::firmwareTimerUpdate()
{
}

void CMainWindow::firmwareSetTarget(tToken)
{
}

void CMainWindow::firmwareSetKUPFile(const QString&)
{
}

// The firmware manager's upgrading flag: quitting is refused while it is set.
bool CMainWindow::firmwareUpgrading() const
{
    return false;
}

// ---- Timecode/transport window ----
// Create: no parent, Qt::Window, title kTimecodeCaption, hidden.

void CMainWindow::timecodeCreate()
{
    mTimecodeWindow = new CTimecodeWindow(nullptr, Qt::Window);
    mTimecodeWindow->setWindowTitle(tr(kTimecodeCaption));
    mTimecodeWindow->hide();
}

void CMainWindow::timecodeDelete()
{
    delete mTimecodeWindow;
    mTimecodeWindow = nullptr;
}

// Its own show, then activated unless it is the active window.
void CMainWindow::timecodeShow()
{
    mTimecodeWindow->show();
    if (!mTimecodeWindow->isActiveWindow()) {
        mTimecodeWindow->raise();
        mTimecodeWindow->activateWindow();
    }
}

void CMainWindow::timecodeHide()
{
    if (mTimecodeWindow != nullptr)
        mTimecodeWindow->hide();
}

bool CMainWindow::timecodeIsVisible() const
{
    return mTimecodeWindow != nullptr && mTimecodeWindow->isVisible();
}

void CMainWindow::timecodeSetEnabled(bool inEnabled)
{
    mMTCEnabled = inEnabled;
    if (mTimecodeWindow != nullptr)
        mTimecodeWindow->SetEnabled(inEnabled);
}

bool CMainWindow::timecodeIsEnabled() const
{
    return mTimecodeWindow != nullptr ? mTimecodeWindow->IsEnabled() : mMTCEnabled;
}

void CMainWindow::timecodeSetTarget(tToken inToken)
{
    mTimecodeWindow->SetTargetMixer(inToken);
}

// With the window settings saved: its position (through checkOutOfBounds),
// its big-mode size and mode.
void CMainWindow::timecodeReadSettings()
{
    mTimecodeWindow->ReadSettings(CKDASettings());
    mTimecodeWindow->move(checkOutOfBounds(mTimecodeWindow->pos()));
}

void CMainWindow::timecodeSaveSettings()
{
    CKDASettings settings;
    mTimecodeWindow->SaveSettings(settings);
}

// ---- Meter-bridge windows ----
// Create: no parent, the token, Qt::Window; the main window titles, hides,
// keeps and deletes it.

QWidget* CMainWindow::meterBridgeCreate(tToken)
{
    return nullptr;
}

void CMainWindow::meterBridgeShow(QWidget* inWindow)
{
    inWindow->show();
}

void CMainWindow::meterBridgeHide(QWidget* inWindow)
{
    inWindow->hide();
}

void CMainWindow::meterBridgeRestoreSettings(tToken, QWidget*)
{
}

void CMainWindow::meterBridgeSaveSettings(tToken, QWidget*)
{
}

// ---- Diagnostics (clock) and screen-shot receivers ----

void CMainWindow::diagnosticsCreate()
{
    mDiagnosticsReceiver = new CDiagnosticsReceiver(kMainEventQueueID);
}

void CMainWindow::diagnosticsDelete()
{
    delete mDiagnosticsReceiver;
    mDiagnosticsReceiver = nullptr;
}

// Made on first use on kMainEventQueueID with its progress window, kept in
// mScreenShotReceiver; the target console, then TakeScreenShot(inPath).
void CMainWindow::screenShotTake(tToken inToken, const QString& inPath)
{
    if (mScreenShotReceiver == nullptr)
        mScreenShotReceiver = new CScreenShotReceiver(kMainEventQueueID, *mScreenShotProgress);
    mScreenShotReceiver->SetTargetToken(inToken);
    mScreenShotReceiver->TakeScreenShot(inPath);
}

void CMainWindow::screenShotDelete()
{
    delete mScreenShotReceiver;
    mScreenShotReceiver = nullptr;
}
