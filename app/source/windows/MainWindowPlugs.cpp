// Where the windows and services with their own issues plug into the main
// window. Each function is one call into one window; until that window
// exists the function does nothing, or answers as a hidden, empty window
// would. A window plugs in by including its header here and filling in its
// own group; no other group and no other file of the main window changes.
#include "MainWindow.h"

#include "CFListView.h"
#include "DiagnosticsReceiver.h"
#include "FirmwareManager.h"
#include "FirmwareWindow.h"
#include "HostListItem.h"
#include "HostListView.h"
#include "HostListWidget.h"
#include "KDASettings.h"
#include "MeterBridgeWindow.h"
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

void CMainWindow::cardBrowserCreate()
{
    mCFListView = new CCFListView(mCentralWidget, this);
    SetCardBrowserWidget(mCFListView);
    connect(mMixerInfoBox, &CMixerInfoBox::cardHintChanged, mCFListView, &CCFListView::SetEmptyHint);
    if (mHostListWidget != nullptr) {
        mHostListWidget->GetHostListView()->SetCardBrowser(mCFListView);
        mCFListView->SetHostView(mHostListWidget->GetHostListView());
    }
}

// The column-0 texts of GetSelectedItemList(inAll), root included.
QStringList CMainWindow::cardBrowserItemTexts(bool inAll) const
{
    QStringList texts;
    if (mCFListView == nullptr)
        return texts;
    for (const QTreeWidgetItem* item : mCFListView->GetSelectedItemList(inAll))
        texts << mCFListView->getItemName(item);
    return texts;
}

void CMainWindow::cardBrowserSetCurrentMixer(tToken inToken)
{
    if (mCFListView != nullptr)
        mCFListView->SetCurrentMixerToken(inToken);
}

void CMainWindow::cardBrowserCleanUp()
{
    if (mCFListView != nullptr)
        mCFListView->CleanUp();
}

void CMainWindow::cardBrowserUpdate()
{
    if (mCFListView != nullptr)
        mCFListView->UpdateCFProjectList();
}

void CMainWindow::cardBrowserRename()
{
    if (mCFListView != nullptr)
        mCFListView->EnableRenameMode();
}

void CMainWindow::cardBrowserDelete()
{
    if (mCFListView != nullptr)
        mCFListView->deleteSelectedProject();
}

void CMainWindow::cardBrowserEditMemo()
{
    if (mCFListView != nullptr)
        mCFListView->StartProjectMemoEdit();
}

// ---- Host browser (right column) ----

void CMainWindow::hostBrowserCreate()
{
    mHostListWidget = new CHostListWidget(mCentralWidget, GetInitialHostFolder());
    SetHostBrowserWidget(mHostListWidget);
    if (mCFListView != nullptr) {
        mHostListWidget->GetHostListView()->SetCardBrowser(mCFListView);
        mCFListView->SetHostView(mHostListWidget->GetHostListView());
    }
}

// The folder view, for the focus tests of Rename, Delete and Edit Project Memo.
QWidget* CMainWindow::hostFolderView() const
{
    return mHostListWidget != nullptr ? mHostListWidget->GetHostListView() : nullptr;
}

QString CMainWindow::hostCurrentDir() const
{
    return mHostListWidget != nullptr ? mHostListWidget->GetCurrentDir() : mInitialHostFolder;
}

QString CMainWindow::hostSelectedFolder() const
{
    return mHostListWidget != nullptr ? mHostListWidget->GetHostListView()->GetSelectedFolderStr() : mInitialHostFolder;
}

// The column-0 texts of the folder view's GetSelectedItemList.
QStringList CMainWindow::hostSelectedItemTexts() const
{
    QStringList texts;
    if (mHostListWidget == nullptr)
        return texts;
    for (const CHostListItem* item : mHostListWidget->GetHostListView()->GetSelectedItemList())
        texts << item->text(0);
    return texts;
}

void CMainWindow::hostRefresh()
{
    if (mHostListWidget != nullptr)
        mHostListWidget->RefreshHostList();
}

void CMainWindow::hostRename()
{
    if (mHostListWidget != nullptr)
        mHostListWidget->GetHostListView()->EnableRenameMode();
}

void CMainWindow::hostDelete()
{
    if (mHostListWidget != nullptr)
        mHostListWidget->GetHostListView()->deleteCurrentSelection();
}

void CMainWindow::hostEditMemo()
{
    if (mHostListWidget != nullptr)
        mHostListWidget->GetHostListView()->EditProjectMemo();
}

void CMainWindow::hostStoreFavorites()
{
    if (mHostListWidget != nullptr)
        mHostListWidget->StoreFavoriteMenuSettings();
}

// ---- Firmware window and firmware manager ----
// Window-modal with this window as its parent: while it is shown nothing
// here can be started, a backup least of all.

void CMainWindow::firmwareCreate()
{
    mFirmwareWindow = new CFirmwareWindow(this, Qt::Dialog, mScreenShotProgress);
    mFirmwareWindow->setWindowModality(Qt::WindowModal);
    mFirmwareWindow->setWindowTitle(tr(kUpdaterCaption));
    mFirmwareWindow->move(150, 150);
    mFirmwareWindow->UpdateMixerFileInfo();
}

void CMainWindow::firmwareShowAt(const QPoint& inPos)
{
    mFirmwareWindow->UpdateMixerFileInfo();
    mFirmwareWindow->move(inPos);
    mFirmwareWindow->show();
}

void CMainWindow::firmwareHide()
{
    mFirmwareWindow->hide();
}

bool CMainWindow::firmwareIsVisible() const
{
    return mFirmwareWindow->isVisible();
}

void CMainWindow::firmwareTimerUpdate()
{
    mFirmwareWindow->TimerUpdate();
}

void CMainWindow::firmwareSetTarget(tToken inToken)
{
    mFirmwareWindow->SetTargetMixer(inToken);
}

void CMainWindow::firmwareSetKUPFile(const QString& inPath)
{
    mFirmwareWindow->SetKUPFile(inPath);
}

// The firmware manager's upgrading flag: quitting is refused while it is set.
bool CMainWindow::firmwareUpgrading() const
{
    return CFirmwareManager::IsUpgrading();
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

// With the window settings saved: its position and big-mode size (held to
// the screens), and its mode.
void CMainWindow::timecodeReadSettings()
{
    mTimecodeWindow->ReadSettings(CKDASettings());
}

void CMainWindow::timecodeSaveSettings()
{
    CKDASettings settings;
    mTimecodeWindow->SaveSettings(settings);
}

// ---- Meter-bridge windows ----
// Create: no parent, the token, Qt::Window; the main window titles, hides,
// keeps and deletes it.

QWidget* CMainWindow::meterBridgeCreate(tToken inToken)
{
    return new CMeterBridgeWindow(nullptr, inToken, Qt::Window);
}

void CMainWindow::meterBridgeShow(QWidget* inWindow)
{
    inWindow->show();
}

void CMainWindow::meterBridgeHide(QWidget* inWindow)
{
    inWindow->hide();
}

void CMainWindow::meterBridgeRestoreSettings(tToken, QWidget* inWindow)
{
    static_cast<CMeterBridgeWindow*>(inWindow)->RestoreSettings();
}

void CMainWindow::meterBridgeSaveSettings(tToken, QWidget* inWindow)
{
    static_cast<CMeterBridgeWindow*>(inWindow)->SaveSettings();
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
