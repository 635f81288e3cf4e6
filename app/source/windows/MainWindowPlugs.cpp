// Where the windows and services with their own issues plug into the main
// window. Each function is one call into one window; until that window
// exists the function does nothing, or answers as a hidden, empty window
// would. A window plugs in by including its header here and filling in its
// own group; no other group and no other file of the main window changes.
#include "MainWindow.h"

#include "KDASettings.h"

#include <QWidget>

// ---- Console information box (left column, top) ----

void CMainWindow::setupMixerInfoBox()
{
}

void CMainWindow::mixerInfoBoxUpdate()
{
}

// ---- Preference window ----

void CMainWindow::preferenceCreate()
{
}

void CMainWindow::preferenceSetSwitches()
{
}

void CMainWindow::preferenceSetupMixerMenu()
{
}

void CMainWindow::preferenceSetTransportTarget(tToken)
{
}

tToken CMainWindow::preferenceTransportTarget() const
{
    return kNoToken;
}

void CMainWindow::preferenceSelectMTCInput(unsigned)
{
}

void CMainWindow::preferenceSetMTCInEnable(bool)
{
}

bool CMainWindow::preferenceMTCInEnabled() const
{
    return false;
}

bool CMainWindow::preferenceIsVisible() const
{
    return false;
}

void CMainWindow::preferenceTimerUpdate()
{
}

void CMainWindow::preferenceShow()
{
}

void CMainWindow::preferenceHide()
{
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
}

void CMainWindow::timecodeDelete()
{
}

// Its own show, then activated unless it is the active window.
void CMainWindow::timecodeShow()
{
}

void CMainWindow::timecodeHide()
{
}

bool CMainWindow::timecodeIsVisible() const
{
    return false;
}

void CMainWindow::timecodeSetEnabled(bool inEnabled)
{
    mMTCEnabled = inEnabled;
}

bool CMainWindow::timecodeIsEnabled() const
{
    return mMTCEnabled;
}

void CMainWindow::timecodeSetTarget(tToken)
{
}

// With the window settings saved: its position (through checkOutOfBounds),
// its big-mode size and mode.
void CMainWindow::timecodeReadSettings()
{
}

void CMainWindow::timecodeSaveSettings()
{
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
}

void CMainWindow::diagnosticsDelete()
{
}

// Made on first use on kMainEventQueueID with its progress window, kept in
// mScreenShotReceiver; the target console, then TakeScreenShot(inPath).
void CMainWindow::screenShotTake(tToken, const QString&)
{
}

void CMainWindow::screenShotDelete()
{
}
