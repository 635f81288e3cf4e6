#pragma once

#include "ConnectionManager.h"

#include <QMainWindow>
#include <QString>

class CBlockingEventQueue;
class CDiagnosticsReceiver;

// The program's one main window: owner of the event queue and of the windows
// that act on the consoles. Created hidden by the application object, shown
// once the console search has found a console.
class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static const int kMainEventQueueID;
    static const char* const kMainWindowCaption;

    explicit CMainWindow(Qt::WindowFlags inFlags = Qt::WindowFlags());
    ~CMainWindow() override;

    // Builds what belongs to the consoles found; once, after the search.
    void SetupMenu();

    void SetCurrentMixerToken(tToken inToken);
    tToken GetCurrentMixerToken() const { return mCurrentMixerToken; }
    // Rebuilds the card browser from the current console's card.
    void SetupMixerCFListView();
    // Empties the card browser.
    void CleanUpCFListView();

    // Hands a firmware image to the firmware window.
    void SetKUPFileOnFirmwareWidget(const QString& inPath);
    QString GetKUPFileOnFirmwareWidget() const { return mFirmwareFile; }

    void DisplaySplashScreen(bool inShow);
    bool IsSplashScreenVisible() const;
    void SetSplashState(bool inShow) { mShowSplash = inShow; }
    bool GetSplashState() const { return mShowSplash; }

    // Whether the timecode window takes timecode input.
    void SetMTCEnabled(bool inEnabled) { mMTCEnabled = inEnabled; }
    bool IsMTCEnabled() const { return mMTCEnabled; }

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

    // Stops and joins the dispatch thread: nothing is delivered afterwards.
    void StopEventQueue();
    CBlockingEventQueue* GetEventQueue() const { return mEventQueue; }

public slots:
    void quitRequested();

protected:
    void customEvent(QEvent* inEvent) override;
    void closeEvent(QCloseEvent* inEvent) override;

private:
    void init();
    void setupMainWindow();
    static QPoint checkOutOfBounds(const QPoint& inPoint);

    tToken mCurrentMixerToken;
    QWidget* mSplashWindow;
    CBlockingEventQueue* mEventQueue;
    CDiagnosticsReceiver* mDiagnosticsReceiver;
    QString mFirmwareFile;
    bool mMTCEnabled;
    // Preference flags, until the settings are read.
    bool mSaveWindowSize;
    bool mShowSplash;
    bool mSkipConfirmation;
    bool mDirectQuit;
    bool mAutoProgressClose;
};
