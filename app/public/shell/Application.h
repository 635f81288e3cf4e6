#pragma once

#include "ConnectionManager.h"

#include <QApplication>
#include <QString>

#include <vector>

class CMainWindow;
class CMIDIEventConsumer;
class CStartupWindow;

// The program's application object. It searches for consoles twice, 1500 ms
// apart, and then brings up the main window for the consoles found or the
// start-up window that says none was found; afterwards it handles the posted
// application events (opened documents, lost MIDI ports, project events) and
// takes part in the shutdown.
class CApplication : public QApplication
{
    Q_OBJECT
public:
    enum : int { kSearchIntervalMs = 1500, kRefreshIntervalMs = 200 };
    static const char* const kKX1600RequiredVersion;
    static const char* const kKX2400RequiredVersion;

    CApplication(int& ioArgc, char** ioArgv);
    ~CApplication() override;

    // Sets the style, restores the window settings and starts the search.
    void Init();

    // The running application object, or null.
    static CApplication* KDAApp();

    // Switches a console's metering while its meter bridge is shown; the
    // other form does so for every console.
    void SendMeterControl(tToken inToken, bool inOn);
    void SendMeterControl(bool inOn);

    // A firmware image: longer than 4 characters and ending in ".KUP" (any case).
    static bool IsValidKUPFileName(const QString& inName);
    // Whether a console with this firmware version text and model
    // (tMixerModel) should be asked to update.
    static bool IsKXVersionOlderThanRequired(const QString& inVersion, int inModel);
    // The decimal number leading the first four characters of a firmware
    // version text, times 100 and rounded to the nearest integer; 0 when the
    // text does not start with a number.
    static int FirmwareVersionNumber(const QString& inVersion);

    CMainWindow* GetMainWindow() const { return mMainWindow; }
    CStartupWindow* GetStartupWindow() const { return mStartupWindow; }
    const QString& GetPendingFirmwareFile() const { return mPendingFirmwareFile; }

    int ShowLostConnectionWarning() const;

signals:
    // The search has ended with its verdict (main window or start-up window).
    void consoleSearchDone(int inNumConsoles);

public slots:
    void timerUpdate200ms();
    void goingToQuit();
    void kxInitialSearchTimerDone();
    void SaveSettingsAndQuit();
    void updateCFListView(tToken inToken);

protected:
    bool event(QEvent* inEvent) override;
    void customEvent(QEvent* inEvent) override;

private:
    void searchKX1600();
    void consolesFound();
    void noConsoleFound();
    void checkKXVersion(tToken inToken);
    void checkSerialNumber(tToken inToken);
    void handleMidiPortEvent(QEvent* inEvent);
    void handleProjectEvent(QEvent* inEvent);
    void deleteConsumer();
    bool someMidiPortFailedToOpen() const;

    CMainWindow* mMainWindow;
    CStartupWindow* mStartupWindow;
    QString mPendingFirmwareFile;
    CMIDIEventConsumer* mConsumer;
    bool mShowSplash;
    bool mFirstSearch;
    bool mSavedMTCEnabled;
    bool mFirmwareCompleted;
    // One lost-connection box at a time; the program quits after it.
    bool mLostConnectionShown;
    std::vector<tToken> mVersionTested;
    std::vector<tToken> mIDTested;
};
