#pragma once

#include <QString>

#include <memory>

class QSettings;
class CDeviceSerialNumber;

// What one console's meter-bridge window keeps between runs, under
// "/meterbridge/" and the console's ID tag in its key text form.
struct stMeterBridgeSettings {
    bool mVisible = false;
    int mPosX = 0;
    int mPosY = 50;
    int mExpansionStates = 0x7FFFFFFF; // bit 0 the settings area, bit k row k
    QString mMeterType = QStringLiteral("Regular");
};

// The user's preferences and the windows' places between runs. Made on the
// stack wherever a value is read or written, never kept.
class CKDASettings
{
public:
    static const char* const kAppName;
    static const char* const kCompanyNameWithCom;
    // Program version as written to "/app/version" (1.50).
    static constexpr double kSettingsVersion = 150.0;

    CKDASettings();
    ~CKDASettings();

    CKDASettings(const CKDASettings&) = delete;
    CKDASettings& operator=(const CKDASettings&) = delete;

    void WriteKDAVersion();

    void SetMainWindowPos(int inX, int inY, int inWidth, int inHeight);
    int GetMainWindowPosX() const;
    int GetMainWindowPosY() const;
    int GetMainwindowWidth() const;
    int GetMainWindowHeight() const;

    int GetMeterWindowPosX() const;
    int GetMeterWindowPosY() const;

    void SetTCWindowPos(int inX, int inY);
    int GetTCWindowPosX() const;
    int GetTCWindowPosY() const;
    void SetTCWindowBigWidth(int inWidth);
    void SetTCWindowBigHeight(int inHeight);
    int GetTCWindowBigWidth() const;
    int GetTCWindowBigHeight() const;
    void SetTCWindowBigMode(bool inBig);
    bool GetTCWindowBigMode() const;

    void SetWindowSaveState(bool inSave);
    bool GetWindowSaveState() const;
    void SetShowSplashState(bool inShow);
    bool GetShowSplashState() const;
    void SetSkipBackupRestoreConfirmation(bool inSkip);
    bool GetSkipBackupRestoreConfirmation() const;
    // True: quitting asks no confirmation.
    void SetQuitConfirmation(bool inDirectQuit);
    bool GetQuitConfirmation() const;
    void SetHideProgress(bool inHide);
    bool GetHideProgress() const;
    void SetRestoreTCWindow(bool inRestore);
    bool GetRestoreTCWindow() const;

    void SetLastUsedPath(const QString& inPath);
    QString GetLastUsedPath() const;
    void SetFavPath(const QString& inPath, unsigned inSlot);
    QString GetFavPath(unsigned inSlot) const; // "invalid" for an empty slot

    void SetLastUsedMTCPort(const QString& inName, unsigned inNumber);
    QString GetLastUsedMTCPort(unsigned* outNumber = nullptr) const;
    void SetMTCEnabled(bool inEnabled, unsigned inN);
    bool GetMTCEnabled(unsigned inN) const;

    void SetTransportMixer(const CDeviceSerialNumber& inSerial);
    CDeviceSerialNumber GetTransportMixer() const;

    void SaveMeterDecayRate(int inRate);
    int GetMeterDecayRate() const;
    void SaveMeterPeakHoldTime(double inSeconds); // stored in whole milliseconds
    double GetMeterPeakHoldTime() const;

    // One console's meter-bridge group; inSerialKey is the ID tag's key text.
    // The meter-bridge window saves and restores itself through these.
    void SetMeterBridgeSettings(const QString& inSerialKey, const stMeterBridgeSettings& inSettings);
    stMeterBridgeSettings GetMeterBridgeSettings(const QString& inSerialKey) const;

    static const char* const kInvalidPath;

private:
    std::unique_ptr<QSettings> mSettings;
};
