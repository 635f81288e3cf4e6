#include "KDASettings.h"

#include "DeviceSerialNumber.h"

#include <QSettings>

const char* const CKDASettings::kAppName = "KORVID Desk Assistant";
const char* const CKDASettings::kCompanyNameWithCom = "korvid.example";
const char* const CKDASettings::kInvalidPath = "invalid";

namespace {

const QString kKeyVersion = QStringLiteral("/app/version");
const QString kKeyPosX = QStringLiteral("/window/posx");
const QString kKeyPosY = QStringLiteral("/window/posy");
const QString kKeyWidth = QStringLiteral("/window/width");
const QString kKeyHeight = QStringLiteral("/window/height");
const QString kKeyMeterPosX = QStringLiteral("/window/meterposx");
const QString kKeyMeterPosY = QStringLiteral("/window/meterposy");
const QString kKeyTCPosX = QStringLiteral("/window/tcposx");
const QString kKeyTCPosY = QStringLiteral("/window/tcposy");
const QString kKeyTCBigWidth = QStringLiteral("/window/tcbigwidth");
const QString kKeyTCBigHeight = QStringLiteral("/window/tcbigheight");
const QString kKeyTCBigMode = QStringLiteral("/window/tcbigmode");
const QString kKeySaveSize = QStringLiteral("/window/savesize");
const QString kKeySplash = QStringLiteral("/window/splash");
const QString kKeySkipConfirmation = QStringLiteral("/window/brconf");
const QString kKeyDirectQuit = QStringLiteral("/window/quitcong");
const QString kKeyHideProgress = QStringLiteral("/window/hideprog");
const QString kKeyRestoreTC = QStringLiteral("/window/restore/tc");
const QString kKeyLastPath = QStringLiteral("/hbrowser/last");
const QString kKeyFavPath = QStringLiteral("/hbrowser/fav/");
const QString kKeyMTCLastUsed = QStringLiteral("/mtcport/lastused");
const QString kKeyMTCNum = QStringLiteral("/mtcport/num");
const QString kKeyMTCEnabled = QStringLiteral("/mtcport/enabled");
const QString kKeyTransportMixer = QStringLiteral("transport/targetmixer");
const QString kKeyDecayRate = QStringLiteral("/meter/decayrate");
const QString kKeyPeakHold = QStringLiteral("/meter/peakholdtime");
const QString kGroupMeterBridge = QStringLiteral("/meterbridge/");
const QString kKeyMBVisible = QStringLiteral("/visible");
const QString kKeyMBPosX = QStringLiteral("/posx");
const QString kKeyMBPosY = QStringLiteral("/posy");
const QString kKeyMBExpStates = QStringLiteral("/expstates");
const QString kKeyMBMeterType = QStringLiteral("/metertype");

} // namespace

CKDASettings::CKDASettings()
    : mSettings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kCompanyNameWithCom), QString::fromLatin1(kAppName)))
{
}

CKDASettings::~CKDASettings() = default;

void CKDASettings::WriteKDAVersion()
{
    mSettings->setValue(kKeyVersion, kSettingsVersion);
}

void CKDASettings::SetMainWindowPos(int inX, int inY, int inWidth, int inHeight)
{
    mSettings->setValue(kKeyPosX, inX);
    mSettings->setValue(kKeyPosY, inY);
    mSettings->setValue(kKeyWidth, inWidth);
    mSettings->setValue(kKeyHeight, inHeight);
}

int CKDASettings::GetMainWindowPosX() const
{
    return mSettings->value(kKeyPosX, 0).toInt();
}
int CKDASettings::GetMainWindowPosY() const
{
    return mSettings->value(kKeyPosY, 50).toInt();
}
int CKDASettings::GetMainwindowWidth() const
{
    return mSettings->value(kKeyWidth, 800).toInt();
}
int CKDASettings::GetMainWindowHeight() const
{
    return mSettings->value(kKeyHeight, 600).toInt();
}

int CKDASettings::GetMeterWindowPosX() const
{
    return mSettings->value(kKeyMeterPosX, 0).toInt();
}
int CKDASettings::GetMeterWindowPosY() const
{
    return mSettings->value(kKeyMeterPosY, 50).toInt();
}

void CKDASettings::SetTCWindowPos(int inX, int inY)
{
    mSettings->setValue(kKeyTCPosX, inX);
    mSettings->setValue(kKeyTCPosY, inY);
}

int CKDASettings::GetTCWindowPosX() const
{
    return mSettings->value(kKeyTCPosX, 0).toInt();
}
int CKDASettings::GetTCWindowPosY() const
{
    return mSettings->value(kKeyTCPosY, 50).toInt();
}
void CKDASettings::SetTCWindowBigWidth(int inWidth)
{
    mSettings->setValue(kKeyTCBigWidth, inWidth);
}
void CKDASettings::SetTCWindowBigHeight(int inHeight)
{
    mSettings->setValue(kKeyTCBigHeight, inHeight);
}
int CKDASettings::GetTCWindowBigWidth() const
{
    return mSettings->value(kKeyTCBigWidth, 0).toInt();
}
int CKDASettings::GetTCWindowBigHeight() const
{
    return mSettings->value(kKeyTCBigHeight, 0).toInt();
}
void CKDASettings::SetTCWindowBigMode(bool inBig)
{
    mSettings->setValue(kKeyTCBigMode, inBig);
}
bool CKDASettings::GetTCWindowBigMode() const
{
    return mSettings->value(kKeyTCBigMode, false).toBool();
}

void CKDASettings::SetWindowSaveState(bool inSave)
{
    mSettings->setValue(kKeySaveSize, inSave);
}
bool CKDASettings::GetWindowSaveState() const
{
    return mSettings->value(kKeySaveSize, true).toBool();
}
void CKDASettings::SetShowSplashState(bool inShow)
{
    mSettings->setValue(kKeySplash, inShow);
}
bool CKDASettings::GetShowSplashState() const
{
    return mSettings->value(kKeySplash, true).toBool();
}

void CKDASettings::SetSkipBackupRestoreConfirmation(bool inSkip)
{
    mSettings->setValue(kKeySkipConfirmation, inSkip);
}

bool CKDASettings::GetSkipBackupRestoreConfirmation() const
{
    return mSettings->value(kKeySkipConfirmation, false).toBool();
}

void CKDASettings::SetQuitConfirmation(bool inDirectQuit)
{
    mSettings->setValue(kKeyDirectQuit, inDirectQuit);
}
bool CKDASettings::GetQuitConfirmation() const
{
    return mSettings->value(kKeyDirectQuit, true).toBool();
}
void CKDASettings::SetHideProgress(bool inHide)
{
    mSettings->setValue(kKeyHideProgress, inHide);
}
bool CKDASettings::GetHideProgress() const
{
    return mSettings->value(kKeyHideProgress, false).toBool();
}
void CKDASettings::SetRestoreTCWindow(bool inRestore)
{
    mSettings->setValue(kKeyRestoreTC, inRestore);
}
bool CKDASettings::GetRestoreTCWindow() const
{
    return mSettings->value(kKeyRestoreTC, false).toBool();
}

void CKDASettings::SetLastUsedPath(const QString& inPath)
{
    mSettings->setValue(kKeyLastPath, inPath);
}
QString CKDASettings::GetLastUsedPath() const
{
    return mSettings->value(kKeyLastPath, QString()).toString();
}

void CKDASettings::SetFavPath(const QString& inPath, unsigned inSlot)
{
    mSettings->setValue(kKeyFavPath + QString::number(inSlot), inPath);
}

QString CKDASettings::GetFavPath(unsigned inSlot) const
{
    return mSettings->value(kKeyFavPath + QString::number(inSlot), QString::fromLatin1(kInvalidPath)).toString();
}

void CKDASettings::SetLastUsedMTCPort(const QString& inName, unsigned inNumber)
{
    mSettings->setValue(kKeyMTCLastUsed, inName);
    mSettings->setValue(kKeyMTCNum, inNumber);
}

QString CKDASettings::GetLastUsedMTCPort(unsigned* outNumber) const
{
    if (outNumber != nullptr)
        *outNumber = mSettings->value(kKeyMTCNum, 0).toUInt();
    return mSettings->value(kKeyMTCLastUsed, QString::fromLatin1(kInvalidPath)).toString();
}

void CKDASettings::SetMTCEnabled(bool inEnabled, unsigned inN)
{
    mSettings->setValue(kKeyMTCEnabled + QString::number(inN), inEnabled);
}

bool CKDASettings::GetMTCEnabled(unsigned inN) const
{
    return mSettings->value(kKeyMTCEnabled + QString::number(inN), false).toBool();
}

void CKDASettings::SetTransportMixer(const CDeviceSerialNumber& inSerial)
{
    mSettings->setValue(kKeyTransportMixer, inSerial.AsFixedQString());
}

CDeviceSerialNumber CKDASettings::GetTransportMixer() const
{
    return CDeviceSerialNumber(mSettings->value(kKeyTransportMixer, QString()).toString());
}

void CKDASettings::SaveMeterDecayRate(int inRate)
{
    mSettings->setValue(kKeyDecayRate, inRate);
}
int CKDASettings::GetMeterDecayRate() const
{
    return mSettings->value(kKeyDecayRate, 90).toInt();
}

void CKDASettings::SaveMeterPeakHoldTime(double inSeconds)
{
    mSettings->setValue(kKeyPeakHold, static_cast<int>(inSeconds * 1000.0));
}

double CKDASettings::GetMeterPeakHoldTime() const
{
    return mSettings->value(kKeyPeakHold, 3000).toInt() / 1000.0;
}

void CKDASettings::SetMeterBridgeSettings(const QString& inSerialKey, const stMeterBridgeSettings& inSettings)
{
    mSettings->beginGroup(kGroupMeterBridge + inSerialKey);
    mSettings->setValue(kKeyMBVisible, inSettings.mVisible);
    mSettings->setValue(kKeyMBPosX, inSettings.mPosX);
    mSettings->setValue(kKeyMBPosY, inSettings.mPosY);
    mSettings->setValue(kKeyMBExpStates, inSettings.mExpansionStates);
    mSettings->setValue(kKeyMBMeterType, inSettings.mMeterType);
    mSettings->endGroup();
}

stMeterBridgeSettings CKDASettings::GetMeterBridgeSettings(const QString& inSerialKey) const
{
    const stMeterBridgeSettings defaults;
    stMeterBridgeSettings result;
    mSettings->beginGroup(kGroupMeterBridge + inSerialKey);
    result.mVisible = mSettings->value(kKeyMBVisible, defaults.mVisible).toBool();
    result.mPosX = mSettings->value(kKeyMBPosX, defaults.mPosX).toInt();
    result.mPosY = mSettings->value(kKeyMBPosY, defaults.mPosY).toInt();
    result.mExpansionStates = mSettings->value(kKeyMBExpStates, defaults.mExpansionStates).toInt();
    result.mMeterType = mSettings->value(kKeyMBMeterType, defaults.mMeterType).toString();
    mSettings->endGroup();
    return result;
}
