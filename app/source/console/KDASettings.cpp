/*
 * Stores and reads the user's preferences in a QSettings store in native format at user scope:
 * window geometry, confirmation flags, browser paths, the MTC port choice, the transport mixer,
 * meter ballistics and per-mixer meter-bridge state. Each setter writes its value unchanged. Each
 * getter reads through ReadInt, ReadBool or ReadText, which fall back to a default for missing or
 * mistyped data and clamp integers. The meter decay rate and peak hold time are clamped to the
 * limits CKDAParms::Describe gives the matching parameters, so what comes back can go straight
 * into those parameters.
 */
#include "KDASettings.h"

#include "DeviceSerialNumber.h"
#include "KDAParms.h"

#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

const char* const CKDASettings::kAppName = "KORVID Desk Assistant";
const char* const CKDASettings::kCompanyNameWithCom = "korvid.example";
// Default returned by GetFavPath and GetLastUsedMTCPort when no text is stored under the key.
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
// Ends in a slash so that the slot number completes the key: slot 3 gives "/hbrowser/fav/3".
const QString kKeyFavPath = QStringLiteral("/hbrowser/fav/");
const QString kKeyMTCLastUsed = QStringLiteral("/mtcport/lastused");
const QString kKeyMTCNum = QStringLiteral("/mtcport/num");
// No trailing slash here: port 2 gives "/mtcport/enabled2".
const QString kKeyMTCEnabled = QStringLiteral("/mtcport/enabled");
const QString kKeyTransportMixer = QStringLiteral("transport/targetmixer");
const QString kKeyDecayRate = QStringLiteral("/meter/decayrate");
const QString kKeyPeakHold = QStringLiteral("/meter/peakholdtime");
// The group is this prefix followed by the mixer's serial key; the keys below are relative to that
// group.
const QString kGroupMeterBridge = QStringLiteral("/meterbridge/");
const QString kKeyMBVisible = QStringLiteral("/visible");
const QString kKeyMBPosX = QStringLiteral("/posx");
const QString kKeyMBPosY = QStringLiteral("/posy");
const QString kKeyMBExpStates = QStringLiteral("/expstates");
const QString kKeyMBMeterType = QStringLiteral("/metertype");

// Every value is read as the type its key holds and within its range: a
// hand-edited or damaged file gives the default for a value of the wrong
// type and the nearest limit for one out of range.
int ReadInt(const QSettings& inSettings, const QString& inKey, int inDefault, int inMin = INT_MIN, int inMax = INT_MAX)
{
    const QVariant value = inSettings.value(inKey);
    // A key that is absent yields an invalid QVariant and gives the default.
    if (!value.isValid())
        return inDefault;
    bool ok = false;
    const int number = value.toInt(&ok);
    // Bools are turned away because toInt would accept them as 0 or 1. A non-numeric string fails
    // toInt and also gives the default. For a size, a stored -5 comes back as 0.
    if (!ok || value.typeId() == QMetaType::Bool)
        return inDefault;
    return std::clamp(number, inMin, inMax);
}

bool ReadBool(const QSettings& inSettings, const QString& inKey, bool inDefault)
{
    const QVariant value = inSettings.value(inKey);
    // A store that returns values as text is handled by the string branch below. An int is
    // accepted only as 0 or 1, so a stored 2 gives the default.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Int)
        return inDefault;
    // Case and surrounding spaces are ignored: " TRUE " reads as true.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return inDefault;
}

QString ReadText(const QSettings& inSettings, const QString& inKey, const QString& inDefault)
{
    const QVariant value = inSettings.value(inKey);
    // Numbers and other types give the default instead of being turned into text.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return inDefault;
    return value.toString();
}

// The limits of a shared parameter, which the stored value must respect
// since a parameter's own write never clamps.
template <class T>
std::pair<T, T> ParmRange(int inParmID)
{
    const CParmInfo info = CKDAParms::Describe(inParmID);
    return {info.mMin.Get<T>(), info.mMax.Get<T>()};
}

// Sizes: no negative ones, and none past the toolkit's own limit.
constexpr int kLargestSize = 16777215;

} // namespace

// The organisation and application names together choose where the native store is kept.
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
    // Positions take any int, negative ones included; only sizes are clamped.
    return ReadInt(*mSettings, kKeyPosX, 0);
}
int CKDASettings::GetMainWindowPosY() const
{
    return ReadInt(*mSettings, kKeyPosY, 50);
}
int CKDASettings::GetMainwindowWidth() const
{
    // Widths and heights are clamped to 0 to kLargestSize, so a damaged -1 becomes 0 rather than
    // an invalid size.
    return ReadInt(*mSettings, kKeyWidth, 800, 0, kLargestSize);
}
int CKDASettings::GetMainWindowHeight() const
{
    return ReadInt(*mSettings, kKeyHeight, 600, 0, kLargestSize);
}

int CKDASettings::GetMeterWindowPosX() const
{
    return ReadInt(*mSettings, kKeyMeterPosX, 0);
}
int CKDASettings::GetMeterWindowPosY() const
{
    return ReadInt(*mSettings, kKeyMeterPosY, 50);
}

void CKDASettings::SetTCWindowPos(int inX, int inY)
{
    mSettings->setValue(kKeyTCPosX, inX);
    mSettings->setValue(kKeyTCPosY, inY);
}

int CKDASettings::GetTCWindowPosX() const
{
    return ReadInt(*mSettings, kKeyTCPosX, 0);
}
int CKDASettings::GetTCWindowPosY() const
{
    return ReadInt(*mSettings, kKeyTCPosY, 50);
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
    // The big time-code window size defaults to 0 when nothing is stored.
    return ReadInt(*mSettings, kKeyTCBigWidth, 0, 0, kLargestSize);
}
int CKDASettings::GetTCWindowBigHeight() const
{
    return ReadInt(*mSettings, kKeyTCBigHeight, 0, 0, kLargestSize);
}
void CKDASettings::SetTCWindowBigMode(bool inBig)
{
    mSettings->setValue(kKeyTCBigMode, inBig);
}
bool CKDASettings::GetTCWindowBigMode() const
{
    return ReadBool(*mSettings, kKeyTCBigMode, false);
}

void CKDASettings::SetWindowSaveState(bool inSave)
{
    mSettings->setValue(kKeySaveSize, inSave);
}
bool CKDASettings::GetWindowSaveState() const
{
    // Saving window geometry and showing the splash default to on.
    return ReadBool(*mSettings, kKeySaveSize, true);
}
void CKDASettings::SetShowSplashState(bool inShow)
{
    mSettings->setValue(kKeySplash, inShow);
}
bool CKDASettings::GetShowSplashState() const
{
    return ReadBool(*mSettings, kKeySplash, true);
}

void CKDASettings::SetSkipBackupRestoreConfirmation(bool inSkip)
{
    mSettings->setValue(kKeySkipConfirmation, inSkip);
}

bool CKDASettings::GetSkipBackupRestoreConfirmation() const
{
    return ReadBool(*mSettings, kKeySkipConfirmation, false);
}

void CKDASettings::SetQuitConfirmation(bool inDirectQuit)
{
    mSettings->setValue(kKeyDirectQuit, inDirectQuit);
}
bool CKDASettings::GetQuitConfirmation() const
{
    // Defaults to true when the key is missing or unreadable.
    return ReadBool(*mSettings, kKeyDirectQuit, true);
}
void CKDASettings::SetHideProgress(bool inHide)
{
    mSettings->setValue(kKeyHideProgress, inHide);
}
bool CKDASettings::GetHideProgress() const
{
    return ReadBool(*mSettings, kKeyHideProgress, false);
}
void CKDASettings::SetRestoreTCWindow(bool inRestore)
{
    mSettings->setValue(kKeyRestoreTC, inRestore);
}
bool CKDASettings::GetRestoreTCWindow() const
{
    return ReadBool(*mSettings, kKeyRestoreTC, false);
}

void CKDASettings::SetLastUsedPath(const QString& inPath)
{
    mSettings->setValue(kKeyLastPath, inPath);
}
QString CKDASettings::GetLastUsedPath() const
{
    return ReadText(*mSettings, kKeyLastPath, QString());
}

void CKDASettings::SetFavPath(const QString& inPath, unsigned inSlot)
{
    // Slots are not range-checked; any unsigned value makes its own key.
    mSettings->setValue(kKeyFavPath + QString::number(inSlot), inPath);
}

QString CKDASettings::GetFavPath(unsigned inSlot) const
{
    // An empty or unset slot reads as kInvalidPath, not an empty string.
    return ReadText(*mSettings, kKeyFavPath + QString::number(inSlot), QString::fromLatin1(kInvalidPath));
}

void CKDASettings::SetLastUsedMTCPort(const QString& inName, unsigned inNumber)
{
    mSettings->setValue(kKeyMTCLastUsed, inName);
    mSettings->setValue(kKeyMTCNum, inNumber);
}

QString CKDASettings::GetLastUsedMTCPort(unsigned* outNumber) const
{
    // outNumber is optional. The stored number is clamped to at least 0, so the cast to unsigned
    // never wraps a negative value.
    if (outNumber != nullptr)
        *outNumber = static_cast<unsigned>(ReadInt(*mSettings, kKeyMTCNum, 0, 0));
    return ReadText(*mSettings, kKeyMTCLastUsed, QString::fromLatin1(kInvalidPath));
}

void CKDASettings::SetMTCEnabled(bool inEnabled, unsigned inN)
{
    mSettings->setValue(kKeyMTCEnabled + QString::number(inN), inEnabled);
}

bool CKDASettings::GetMTCEnabled(unsigned inN) const
{
    return ReadBool(*mSettings, kKeyMTCEnabled + QString::number(inN), false);
}

void CKDASettings::SetTransportMixer(const CDeviceSerialNumber& inSerial)
{
    // Stored as the serial's fixed-form text and rebuilt from that text by GetTransportMixer.
    mSettings->setValue(kKeyTransportMixer, inSerial.AsFixedQString());
}

CDeviceSerialNumber CKDASettings::GetTransportMixer() const
{
    return CDeviceSerialNumber(ReadText(*mSettings, kKeyTransportMixer, QString()));
}

void CKDASettings::SaveMeterDecayRate(int inRate)
{
    // Written unclamped; GetMeterDecayRate clamps on read, so a stored 500 comes back as 200.
    mSettings->setValue(kKeyDecayRate, inRate);
}
int CKDASettings::GetMeterDecayRate() const
{
    const auto range = ParmRange<tDisc>(kParmID_MeterDecayRate);
    return ReadInt(*mSettings, kKeyDecayRate, 90, range.first, range.second);
}

void CKDASettings::SaveMeterPeakHoldTime(double inSeconds)
{
    // Seconds are stored as whole milliseconds, truncated: 2.5 s is stored as 2500.
    mSettings->setValue(kKeyPeakHold, static_cast<int>(inSeconds * 1000.0));
}

double CKDASettings::GetMeterPeakHoldTime() const
{
    // Stored in milliseconds; the parameter is in seconds.
    const auto range = ParmRange<tCont>(kParmID_PeakHoldTime);
    // The parameter's limits in seconds are turned into milliseconds with rounding, so the clamp
    // compares like units.
    const int least = static_cast<int>(std::lround(range.first * 1000.0));
    const int most = static_cast<int>(std::lround(range.second * 1000.0));
    // A stored 5000 is clamped to the parameter's maximum and returned in seconds as 4.3, the
    // value that stands for an infinite hold.
    return ReadInt(*mSettings, kKeyPeakHold, 3000, least, most) / 1000.0;
}

void CKDASettings::SetMeterBridgeSettings(const QString& inSerialKey, const stMeterBridgeSettings& inSettings)
{
    // beginGroup must be matched by the endGroup below; while the group is open, every key is
    // relative to this mixer's group.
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
    // The defaults come from a default-constructed stMeterBridgeSettings, so each missing key
    // falls back field by field.
    const stMeterBridgeSettings defaults;
    stMeterBridgeSettings result;
    // mSettings is a pointer, so this const method can still open and close a group on the store.
    mSettings->beginGroup(kGroupMeterBridge + inSerialKey);
    result.mVisible = ReadBool(*mSettings, kKeyMBVisible, defaults.mVisible);
    result.mPosX = ReadInt(*mSettings, kKeyMBPosX, defaults.mPosX);
    result.mPosY = ReadInt(*mSettings, kKeyMBPosY, defaults.mPosY);
    // Expansion states are read as a single int.
    result.mExpansionStates = ReadInt(*mSettings, kKeyMBExpStates, defaults.mExpansionStates);
    // The meter type is text; any value that is neither a string nor a byte array gives the
    // default.
    result.mMeterType = ReadText(*mSettings, kKeyMBMeterType, defaults.mMeterType);
    mSettings->endGroup();
    return result;
}
