/*
 * Controls a console firmware upgrade from a KUP image file. SetKUPFile loads only the image
 * header, which then drives the version, date and recommendation queries and the check that the
 * image matches the target console's MIDI device codes. StartUpgrade creates a CFirmwareReceiver
 * once, points it at the target's MIDI producer and starts the download; the upgrade flags are
 * static atomics that the finish and success calls set. When the receiver asks for the ports to be
 * re-attached, a custom event moves that work to the object's thread, where ReattachTarget
 * reconnects input then output.
 */
#include "FirmwareManager.h"

#include "FirmwareReceiver.h"
#include "KUPData.h"
#include "KUPFile.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "MidiManager.h"
#include "StorageFile.h"
#include "StorageManager.h"
#include "StorageManagerFactory.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

// Created by the first Instance call and deleted by Destroy.
CFirmwareManager* CFirmwareManager::sThis = nullptr;
// Static and atomic, so other threads can read or set the upgrade state without the instance.
std::atomic<bool> CFirmwareManager::sUpgrading(false);
std::atomic<bool> CFirmwareManager::sSucceeded(false);

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Shown for a month value outside the table.
const char* const kUnknownMonth = "???";
constexpr size_t kMaxDateLength = 24;

// Asks the GUI thread to re-attach the target's ports.
const QEvent::Type kReattachEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// Lazy creation without a lock; the first call must come before any concurrent use.
CFirmwareManager* CFirmwareManager::Instance()
{
    if (sThis == nullptr)
        sThis = new CFirmwareManager();
    return sThis;
}

// Also clears both flags, so a later instance starts with no upgrade in progress.
void CFirmwareManager::Destroy()
{
    delete sThis;
    sThis = nullptr;
    sUpgrading = false;
    sSucceeded = false;
}

CFirmwareManager::CFirmwareManager() : mTargetToken(kNoToken), mReattachPosted(false)
{
}

CFirmwareManager::~CFirmwareManager()
{
    // The receiver unsubscribes, waiting for a delivery under way.
    mReceiver.reset();
}

// Returns false during an upgrade or when the file cannot be opened or its header read; true for
// an empty path, which just clears the image.
bool CFirmwareManager::SetKUPFile(const std::wstring& inPath)
{
    if (IsUpgrading())
        return false;
    // Cleared first, so a failed load leaves no image loaded rather than the previous one.
    ClearKUPFile();
    if (inPath.empty())
        return true;

    std::unique_ptr<CStorageManager> storage(CStorageManagerFactory::Make());
    CStorageFile* file = storage->OpenFile(CStoragePath(inPath), CStorageManager::kOpenReadOnly);
    if (file == nullptr)
        return false;
    std::unique_ptr<CKUPData> data;
    bool loaded = false;
    // Only the header is loaded; the image body is read later through the path when the download
    // starts.
    try {
        data.reset(new CKUPData());
        CKUPFile kup(*file, false, *data);
        kup.LoadHeader();
        loaded = true;
    } catch (...) {
        // Any failure means no usable header; the window says so.
    }
    // The file is closed whether or not the header loaded.
    storage->CloseFile(file);
    if (!loaded)
        return false;
    // The image and its path change together and only after a load succeeds.
    mKUPData = std::move(data);
    mKUPFilePath = inPath;
    return true;
}

void CFirmwareManager::ClearKUPFile()
{
    if (IsUpgrading())
        return;
    mKUPData.reset();
    mKUPFilePath.clear();
}

bool CFirmwareManager::IsKUPFileValid() const
{
    return mKUPData != nullptr;
}

// Formats the image's build date, for example day 7, month index 2, 2024, 15:05 as "7 Mar 2024
// 3:05PM".
std::wstring CFirmwareManager::FirmwareDate() const
{
    if (!mKUPData)
        return std::wstring();
    const CKUPHeader& header = mKUPData->mHeader;
    // The month is a 0-based index into kMonths.
    const char* month = header.mMonth < 12 ? kMonths[header.mMonth] : kUnknownMonth;
    unsigned hour = header.mHour;
    const char* half = "AM";
    // Only hours above 12 are reduced and marked PM.
    if (hour > 12) {
        hour -= 12;
        half = "PM";
    }
    char text[kMaxDateLength + 1];
    // Minutes are padded to two digits; anything past kMaxDateLength characters is cut off by
    // snprintf.
    std::snprintf(text, sizeof(text), "%u %s %4u %u:%2.2u%s", unsigned(header.mDay), month, unsigned(header.mYear),
                  hour, unsigned(header.mMinute), half);
    const std::string narrow(text);
    // Each narrow character is widened on its own, which holds for the ASCII text built above.
    return std::wstring(narrow.begin(), narrow.end());
}

std::wstring CFirmwareManager::FirmwareVersion() const
{
    return mKUPData ? mKUPData->mHeader.mOSVersion : std::wstring();
}

std::wstring CFirmwareManager::BootLoaderVersion() const
{
    return mKUPData ? mKUPData->mHeader.mBootLoaderVersion : std::wstring();
}

unsigned CFirmwareManager::BuildNumber() const
{
    return mKUPData ? mKUPData->mHeader.mOSBuild : 0;
}

unsigned CFirmwareManager::BootLoaderBuildNumber() const
{
    // The image carries one build number for both parts.
    return BuildNumber();
}

bool CFirmwareManager::CheckMIDIDeviceCodes() const
{
    if (!mKUPData)
        return false;
    // Not 7-bit: an unknown console leaves them and never matches.
    uint8_t familyHigh = 0xFF, familyLow = 0xFF, memberHigh = 0xFF, memberLow = 0xFF;
    // The codes are read for the current target token; an unknown token leaves the 0xFF defaults
    // in place.
    CConnectionManager::Instance().GetMIDIDeviceCodes(mTargetToken, familyHigh, familyLow, memberHigh, memberLow);
    const CKUPHeader& header = mKUPData->mHeader;
    return header.mFamilyCodeMS == familyHigh && header.mFamilyCodeLS == familyLow &&
           header.mMemberCodeMS == memberHigh && header.mMemberCodeLS == memberLow;
}

// Requires a connected mixer, no upgrade running, a loaded image and matching device codes.
bool CFirmwareManager::IsUpgradeReadyToGo() const
{
    return CConnectionManager::Instance().GetStatus() != kConnectionStatus_NoMixer && !IsUpgrading() &&
           IsKUPFileValid() && CheckMIDIDeviceCodes();
}

bool CFirmwareManager::ConsolesFoundAndTargetKnown() const
{
    CConnectionManager& connections = CConnectionManager::Instance();
    return connections.GetStatus() == kConnectionStatus_Found && connections.TokenExists(mTargetToken) &&
           IsKUPFileValid();
}

// Compares build numbers: a console on build 120 with an image of build 125 gets Required, equal
// builds NotRequired, a newer console NotRecommended.
int CFirmwareManager::UpgradeRecommendation() const
{
    if (!ConsolesFoundAndTargetKnown())
        return kRecommendation_NotPossible;
    const uint32_t console = CConnectionManager::Instance().GetKX1600BuildId(mTargetToken);
    const uint32_t image = mKUPData->mHeader.mOSBuild;
    if (console < image)
        return kRecommendation_Required;
    if (console == image)
        return kRecommendation_NotRequired;
    return kRecommendation_NotRecommended;
}

// Parses a loose "BLx.y" version into a number: "BL1.25" gives 1.25, "2" gives 2, and text with no
// leading digits gives 0. Digits after a second dot are ignored, and "1.10" parses the same as
// "1.1".
float CFirmwareManager::BootLoaderVersionNumber(const std::wstring& inVersion)
{
    std::wstring text = inVersion;
    // An optional "BL" prefix is dropped before digits are read.
    if (text.compare(0, 2, L"BL") == 0)
        text.erase(0, 2);
    float value = 0.0f;
    size_t at = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        value = value * 10.0f + static_cast<float>(text[at] - L'0');
        digits = true;
    }
    // Only a dot straight after the whole part starts a fraction.
    if (at < text.size() && text[at] == L'.') {
        float scale = 0.1f;
        for (++at; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
            value += scale * static_cast<float>(text[at] - L'0');
            scale /= 10.0f;
            digits = true;
        }
    }
    return digits ? value : 0.0f;
}

// Compares parsed numbers, not strings; a newer image than the console gives Required.
int CFirmwareManager::BootLoaderUpgradeRecommendation() const
{
    if (!ConsolesFoundAndTargetKnown())
        return kRecommendation_NotPossible;
    const float image = BootLoaderVersionNumber(mKUPData->mHeader.mBootLoaderVersion);
    const float console = BootLoaderVersionNumber(CConnectionManager::Instance().GetKX1600BootLdrVersion(mTargetToken));
    if (image > console)
        return kRecommendation_Required;
    if (image == console)
        return kRecommendation_NotRequired;
    return kRecommendation_NotRecommended;
}

// Reports whether the download will also write the boot loader, given whether the caller forces
// it.
bool CFirmwareManager::BootLoaderWillBeUpdated(bool inForce) const
{
    if (!mKUPData || !mKUPData->mHeader.mIncludesBootLoader)
        return false;
    if (inForce || mKUPData->mHeader.mForceBootLoader)
        return true;
    // Without forcing, the version strings are compared as text, so any difference at all counts
    // as an update.
    return CConnectionManager::Instance().GetKX1600BootLdrVersion(mTargetToken) != mKUPData->mHeader.mBootLoaderVersion;
}

// Returns false without starting when IsUpgradeReadyToGo fails; otherwise the result is that of
// the download start.
bool CFirmwareManager::StartUpgrade(CProgress& inProgress, bool inForceBootLoader)
{
    if (!IsUpgradeReadyToGo())
        return false;
    // The receiver is made once and reused by later upgrades, together with its progress object
    // and handler.
    if (!mReceiver) {
        mReceiver.reset(new CFirmwareReceiver(kKDAEventQueueID, inProgress, NKXProtocol::kHostDevice));
        mReceiver->UpdateCurrentMidiProducer(mTargetToken);
        // The exchange lets only one re-attach event wait in the queue at a time; repeated
        // requests before it is handled post nothing.
        mReceiver->SetReattachHandler([this]() {
            if (!mReattachPosted.exchange(true))
                QCoreApplication::postEvent(this, new QEvent(kReattachEventType));
        });
    }
    // Set before the download starts, so SetKUPFile and ClearKUPFile refuse to change the image
    // from then on; UpgradeIsFinished clears it.
    sUpgrading = true;
    return mReceiver->StartFirmwareDownload(mKUPFilePath, BootLoaderWillBeUpdated(inForceBootLoader),
                                            NKXProtocol::kHostDevice);
}

void CFirmwareManager::UpgradeIsFinished()
{
    sUpgrading = false;
}

void CFirmwareManager::UpgradeSucceeded()
{
    sSucceeded = true;
}

// The receiver follows the new target at once, unless the token is kNoToken.
void CFirmwareManager::SetTargetMixerToken(tToken inToken)
{
    mTargetToken = inToken;
    if (mReceiver && inToken != kNoToken)
        mReceiver->UpdateCurrentMidiProducer(inToken);
}

void CFirmwareManager::UpdateCurrentMidiProducer()
{
    if (mReceiver)
        mReceiver->UpdateCurrentMidiProducer(mTargetToken);
}

// Runs on this object's thread; other event types are ignored.
void CFirmwareManager::customEvent(QEvent* inEvent)
{
    if (inEvent->type() != kReattachEventType)
        return;
    // Cleared before re-attaching, so a request arriving during the work posts a new event.
    mReattachPosted = false;
    ReattachTarget();
}

// Does nothing outside an upgrade or without a target.
void CFirmwareManager::ReattachTarget()
{
    if (!IsUpgrading() || mTargetToken == kNoToken)
        return;
    CConnectionManager& connections = CConnectionManager::Instance();
    CMidiManager* midi = CMidiManager::Instance();
    const int input = connections.GetCurrentMidiInPort(mTargetToken);
    const int output = connections.GetCurrentMidiOutPort(mTargetToken);
    // The output last: while it is still gone the download keeps asking.
    if (input >= 0 && midi->ReattachInputDevice(static_cast<uint32_t>(input)) < 0)
        return;
    // Only a successful output re-attach, which returns 0, gives the receiver the new producer.
    if (output >= 0 && midi->ReattachOutputDevice(static_cast<uint32_t>(output)) == 0)
        UpdateCurrentMidiProducer();
}
