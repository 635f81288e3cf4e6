#pragma once

#include "ConnectionManager.h"

#include <QFont>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class CBlockingEventQueue;
class CCFListView;
class CDiagnosticsReceiver;
class CFirmwareWindow;
class CHostListWidget;
class CMenu;
class CMixerInfoBox;
class CPreferenceWindow;
class CProgressWidget;
class CScreenShotReceiver;
class CTimecodeWindow;
class QPushButton;
class QVBoxLayout;

// The program's one main window: owner of the event queue and of the windows
// that act on the consoles. Created hidden by the application object, shown
// once the console search has found a console.
//
// Three columns: the console information box above the card browser, the
// logo with the transfer buttons, the host browser. Each column's widget is
// put in with its own setter; until then a placeholder keeps its place.
class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static const int kMainEventQueueID;
    static const char* const kMainWindowCaption;
    static const char* const kUpdaterCaption;
    static const char* const kPreferenceCaption;
    static const char* const kTimecodeCaption;
    static const char* const kMixerInfoCaption;
    static const char* const kHostBrowserCaption;
    static const char* const kAboutCaption;

    // The columns' size limits.
    enum : int {
        kCardBrowserMinWidth = 270,
        kCardBrowserMaxWidth = 320,
        kCardBrowserMinHeight = 100,
        kCardBrowserMaxHeight = 1100,
        kHostBrowserMinWidth = 320,
        kHostBrowserMaxWidth = 820,
        kHostBrowserMinHeight = 200,
        kHostBrowserMaxHeight = 1000,
        kButtonColumnWidth = 130
    };

    explicit CMainWindow(Qt::WindowFlags inFlags = Qt::WindowFlags());
    ~CMainWindow() override;

    // Builds what belongs to the consoles found; once, after the search.
    void SetupMenu();
    CMenu* GetMenu() const { return mMenu; }

    void SetCurrentMixerToken(tToken inToken);
    tToken GetCurrentMixerToken() const { return mCurrentMixerToken; }
    // Rebuilds the card browser from the current console's card.
    void SetupMixerCFListView();
    // Empties the card browser.
    void CleanUpCFListView();
    // A console entered or left its boot loader: the information box says
    // which it runs, and the card browser of a console in its boot loader is
    // emptied and explains why.
    void MixerRunModeChanged(tToken inToken);

    // The columns' widgets. Each takes the place of its column's placeholder,
    // gets the column's size limits and becomes a child of the central area.
    void SetMixerInfoBoxWidget(QWidget* inWidget);
    void SetCardBrowserWidget(QWidget* inWidget);
    void SetHostBrowserWidget(QWidget* inWidget);
    QWidget* GetMixerInfoBoxWidget() const { return mMixerInfoBoxWidget; }
    QWidget* GetCardBrowserWidget() const { return mCardBrowserWidget; }
    QWidget* GetHostBrowserWidget() const { return mHostBrowserWidget; }
    QWidget* GetButtonColumn() const { return mButtonColumn; }
    CMixerInfoBox* GetMixerInfoBox() const { return mMixerInfoBox; }
    CPreferenceWindow* GetPreferenceWindow() const { return mPreferenceWindow; }
    // The font of the console information box (monospace, bold).
    const QFont& GetMixerInfoFont() const { return mMixerInfoFont; }
    // The host folder the host browser starts in: the last one used, else home.
    const QString& GetInitialHostFolder() const { return mInitialHostFolder; }

    // Hands a firmware image to the firmware window.
    void SetKUPFileOnFirmwareWidget(const QString& inPath);
    QString GetKUPFileOnFirmwareWidget() const { return mFirmwareFile; }

    void DisplaySplashScreen(bool inShow);
    bool IsSplashScreenVisible() const;
    QWidget* GetSplashWindow() const { return mSplashWindow; }

    // Whether the timecode window takes timecode input.
    void SetMTCEnabled(bool inEnabled);
    bool IsMTCEnabled() const;

    // Every 200 ms: refreshes the preference and firmware windows while shown.
    void TimerUpdate();

    // Also asked on the event-queue thread.
    bool IsShowingMeterBridgeWindow(tToken inToken) const;

    void HideAllWindow();
    void RestoreOpenedWindow();

    void ReadAndSetWindowSettings();
    void SaveWindowSettings();
    // True refuses quitting.
    bool quitCheck();

    // Preference flags, from the preference window's switches. The first two
    // are written at quit; the others also at once.
    void SetSaveWindowSize(bool inSave);
    void SetSplashState(bool inShow);
    void SetSkipConfirmation(bool inSkip);
    void SetDirectQuit(bool inDirect);
    void SetAutoProgressClose(bool inClose);
    bool GetSaveWindowSize() const { return mSaveWindowSize; }
    bool GetSplashState() const { return mShowSplash; }
    bool GetSkipConfirmation() const { return mSkipConfirmation; }
    bool GetDirectQuit() const { return mDirectQuit; }
    bool GetAutoProgressClose() const { return mAutoProgressClose; }

    // Stops and joins the dispatch thread: nothing is delivered afterwards.
    void StopEventQueue();
    // Ends a screen shot under way (its console gets its metering back) and
    // frees the receiver; while quitting, before the console link goes.
    void screenShotDelete();
    CBlockingEventQueue* GetEventQueue() const { return mEventQueue; }

    QMessageBox* GetAboutBox() const { return mAboutBox; }
    CProgressWidget* GetScreenShotProgress() const { return mScreenShotProgress; }
    QPushButton* GetBackupButton() const { return mBackupButton; }
    QPushButton* GetRestoreButton() const { return mRestoreButton; }
    QPushButton* GetBackupAllButton() const { return mBackupAllButton; }

    // The system's monospace font, chosen by style hint, sized in pixels so
    // that fixed-size rows hold their text at any screen resolution.
    static QFont MonospaceFont(int inPixelSize, bool inBold);
    // The name a screen shot is saved under: the chosen name, with ".png"
    // appended unless it already ends so (any case).
    static QString ScreenShotFileName(const QString& inChosen);
    // The project names that "Backup All" hands on: every card browser item
    // but the first, which is the card itself.
    static QStringList AllProjectNames(const QStringList& inItemTexts);
    // The archives that "Restore" takes: folder + item text, for the names
    // that end in ".kob" (any case).
    static QStringList RestorePaths(const QString& inFolder, const QStringList& inItemTexts);

    // Asks for the screen shot's file: caption, start folder, filter; an
    // empty result is a cancel. Tests replace the file dialog with it.
    using tSaveFileAsker = std::function<QString(const QString&, const QString&, const QString&)>;
    void SetSaveFileAsker(tSaveFileAsker inAsker) { mSaveFileAsker = std::move(inAsker); }

public slots:
    void renameRequested();
    void deleteRequested();
    void EditSelectedProjectMemo();
    void closeWindow();
    void displayAboutBox();
    void quitRequested();
    void displayMainWindow();
    void displayTimecodePanel();
    void displayMeterBridge(int inToken);
    void displayFirmwarePanel();
    void takeScreenShot();
    void displayPreferencePanel();
    void backupProject();
    void restoreProject();
    void backupAllProject();
    void TransportTargetMixerSelected(tToken inToken);

protected:
    void customEvent(QEvent* inEvent) override;
    void keyPressEvent(QKeyEvent* inEvent) override;
    void keyReleaseEvent(QKeyEvent* inEvent) override;
    void closeEvent(QCloseEvent* inEvent) override;

private:
    void init();
    void setupMainWindow();
    // Raises the minimum height to what the menu bar, the margins and the
    // button column need.
    void holdMinimumHeight();
    void setupMixerInfoBox();
    void setupButtonBox();
    void setupHostBrowserBox();
    void createOwnedWindows();
    void deleteOwnedWindows();
    static QPoint checkOutOfBounds(const QPoint& inPoint);
    static void replaceColumnWidget(QVBoxLayout* ioColumn, QWidget*& ioSlot, QWidget* inWidget);
    bool askOverwrite(const QString& inPath);

    // Where the windows built with their own issues plug in: one small
    // function per call, grouped per window in MainWindow.cpp. Until a
    // window exists its functions do nothing (or answer as if it were
    // hidden and empty).
    // Console information box and preference window.
    void mixerInfoBoxUpdate();
    void preferenceCreate();
    void preferenceSetSwitches();
    void preferenceSetupMixerMenu();
    void preferenceSetTransportTarget(tToken inToken);
    tToken preferenceTransportTarget() const;
    void preferenceSelectMTCInput(unsigned inIndex);
    void preferenceSetMTCInEnable(bool inEnable);
    bool preferenceMTCInEnabled() const;
    bool preferenceIsVisible() const;
    void preferenceTimerUpdate();
    void preferenceShow();
    void preferenceHide();
    // Card browser.
    void cardBrowserCreate();
    QStringList cardBrowserItemTexts(bool inAll) const;
    void cardBrowserSetCurrentMixer(tToken inToken);
    void cardBrowserCleanUp();
    void cardBrowserUpdate();
    void cardBrowserRename();
    void cardBrowserDelete();
    void cardBrowserEditMemo();
    // Host browser.
    void hostBrowserCreate();
    QWidget* hostFolderView() const;
    QString hostCurrentDir() const;
    QString hostSelectedFolder() const;
    QStringList hostSelectedItemTexts() const;
    void hostRefresh();
    void hostRename();
    void hostDelete();
    void hostEditMemo();
    void hostStoreFavorites();
    // Firmware window and firmware manager.
    void firmwareCreate();
    void firmwareShowAt(const QPoint& inPos);
    void firmwareHide();
    bool firmwareIsVisible() const;
    void firmwareTimerUpdate();
    void firmwareSetTarget(tToken inToken);
    void firmwareSetKUPFile(const QString& inPath);
    bool firmwareUpgrading() const;
    // Timecode window.
    void timecodeCreate();
    void timecodeDelete();
    void timecodeShow();
    void timecodeHide();
    bool timecodeIsVisible() const;
    void timecodeSetEnabled(bool inEnabled);
    bool timecodeIsEnabled() const;
    void timecodeSetTarget(tToken inToken);
    void timecodeReadSettings();
    void timecodeSaveSettings();
    // Meter-bridge windows (one per console of known model).
    QWidget* meterBridgeCreate(tToken inToken);
    void meterBridgeShow(QWidget* inWindow);
    void meterBridgeHide(QWidget* inWindow);
    void meterBridgeRestoreSettings(tToken inToken, QWidget* inWindow);
    void meterBridgeSaveSettings(tToken inToken, QWidget* inWindow);
    // Screen shot and diagnostics (clock) services.
    void diagnosticsCreate();
    void diagnosticsDelete();
    void screenShotTake(tToken inToken, const QString& inPath);

    tToken mCurrentMixerToken;
    CMenu* mMenu;
    // The windows and services of their own issues: null until they exist.
    CFirmwareWindow* mFirmwareWindow = nullptr;
    CPreferenceWindow* mPreferenceWindow = nullptr;
    CTimecodeWindow* mTimecodeWindow = nullptr;
    CMixerInfoBox* mMixerInfoBox = nullptr;
    CCFListView* mCFListView = nullptr;
    CHostListWidget* mHostListWidget = nullptr;
    CScreenShotReceiver* mScreenShotReceiver = nullptr;
    CDiagnosticsReceiver* mDiagnosticsReceiver = nullptr;
    std::map<tToken, QWidget*> mMeterBridgeWindows;
    QPointer<QMessageBox> mAboutBox;
    QWidget* mSplashWindow;
    QWidget* mCentralWidget;
    QVBoxLayout* mCentralLayout;
    QVBoxLayout* mLeftColumn;
    QVBoxLayout* mMiddleColumn;
    QVBoxLayout* mRightColumn;
    QWidget* mMixerInfoBoxWidget;
    QWidget* mCardBrowserWidget;
    QWidget* mHostBrowserWidget;
    QWidget* mButtonColumn;
    QFont mMixerInfoFont;
    CBlockingEventQueue* mEventQueue;
    CProgressWidget* mScreenShotProgress;
    QPushButton* mBackupButton;
    QPushButton* mRestoreButton;
    QPushButton* mBackupAllButton;
    QString mInitialHostFolder;
    QString mFirmwareFile;
    // Stands in for the timecode window's timecode-input switch.
    bool mMTCEnabled;
    tSaveFileAsker mSaveFileAsker;
    // Preference flags, until the settings are read.
    bool mSaveWindowSize;
    bool mShowSplash;
    bool mSkipConfirmation;
    bool mDirectQuit;
    bool mAutoProgressClose;
};
