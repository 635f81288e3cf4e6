/*
 * Keeps the table of consoles found on the MIDI ports, keyed by token. Each MIDI output gets a
 * token at construction. A search clears the table and sends a version request through every
 * output carrying that output's token. Replies echo the token, and StoreVersionInfoData uses it to
 * find the output, create the console's entry from the first reply and ask for the other half.
 * Readers take mLock, and most go through Ask, which returns a neutral value for a token not in
 * the table. One instance is made on first use and dropped by Destroy.
 */
#include "ConnectionManager.h"

#include "KXCommunicator.h"
#include "MIDIUtils.h"
#include "MidiManager.h"
#include "PortingString.h"

namespace {

// Tokens are handed out counting up from here; Destroy restores the count, so a new manager gives
// the same outputs the same tokens again.
constexpr tToken kFirstToken = 55;
// Stands in for the firmware or boot-loader version that the first reply did not carry, until the
// follow-up reply fills it.
const char* const kNotAvailable = "N/A";

// A counted text: inCount bytes from inStart, the last one normally its NUL.
std::string CountedText(const uint8_t* inStart, uint32_t inCount)
{
    // Stops at the first NUL or after inCount bytes, whichever comes first: a count of 5 over
    // "AB", NUL, "xy" gives "AB".
    uint32_t length = 0;
    while (length < inCount && inStart[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(inStart), length);
}

} // namespace

CConnectionManager* CConnectionManager::sThis = nullptr;
tToken CConnectionManager::sLastToken = kFirstToken;

CConnectionManager& CConnectionManager::Instance()
{
    // Created on first use; the constructor sets sThis itself.
    if (sThis == nullptr)
        sThis = new CConnectionManager();
    return *sThis;
}

void CConnectionManager::Destroy()
{
    delete sThis;
    sThis = nullptr;
    sLastToken = kFirstToken;
}

CConnectionManager::CConnectionManager()
    : mStatus(kConnectionStatus_NotSearched)
    , mCurrentMTCSourcePort(0)
    , mLock(true, "ConnectionManager")
{
    // Known before the communicator subscribes, so that nothing on the queue
    // thread can make a second manager.
    sThis = this;
    // Token i belongs to output i: StoreVersionInfoData finds a reply's output from its token's
    // position in mTokenList.
    const uint32_t outputs = CMidiManager::Instance()->GetOutputDeviceNum();
    for (uint32_t i = 0; i < outputs; ++i)
        mTokenList.push_back(sLastToken++);
    mCommunicator.reset(new CKXCommunicator(*this));
}

CConnectionManager::~CConnectionManager()
{
    // First, so that no event reaches the communicator while the rest goes.
    mCommunicator.reset();
}

bool CConnectionManager::SearchKX1600()
{
    {
        // The table is emptied under the lock, but the requests go out after it is released.
        CPortingLocker locker(mLock);
        mDeviceInfoMap.clear();
    }
    // Replies arrive later on the event queue and fill the table one at a time; UpdateStatus
    // reflects only the replies stored by the time it is called.
    mCommunicator->SendVersionInfoRequest();
    return true;
}

void CConnectionManager::UpdateStatus()
{
    CPortingLocker locker(mLock);
    // Counts consoles found so far, not outputs: a search with no answers gives
    // kConnectionStatus_NoMixer.
    mStatus = mDeviceInfoMap.empty() ? kConnectionStatus_NoMixer : kConnectionStatus_Found;
}

int CConnectionManager::GetStatus() const
{
    CPortingLocker locker(mLock);
    return mStatus;
}

int CConnectionManager::NumOfKX1600() const
{
    CPortingLocker locker(mLock);
    return static_cast<int>(mDeviceInfoMap.size());
}

bool CConnectionManager::TokenExists(tToken inToken) const
{
    CPortingLocker locker(mLock);
    return mDeviceInfoMap.count(inToken) != 0;
}

int CConnectionManager::IndexOfToken(tToken inToken) const
{
    CPortingLocker locker(mLock);
    int index = 0;
    // The index is the entry's position in the map's iteration order, or -1 for an unknown token.
    for (const auto& entry : mDeviceInfoMap) {
        if (entry.first == inToken)
            return index;
        ++index;
    }
    return -1;
}

std::vector<tToken> CConnectionManager::GetMixerTokens() const
{
    CPortingLocker locker(mLock);
    std::vector<tToken> tokens;
    for (const auto& entry : mDeviceInfoMap)
        tokens.push_back(entry.first);
    return tokens;
}

// Takes no lock itself; every caller already holds mLock.
const CDeviceInfo* CConnectionManager::Find(tToken inToken) const
{
    const auto found = mDeviceInfoMap.find(inToken);
    return found == mDeviceInfoMap.end() ? nullptr : found->second.get();
}

template <class T, class F>
T CConnectionManager::Ask(tToken inToken, const T& inNeutral, F inRead) const
{
    CPortingLocker locker(mLock);
    const CDeviceInfo* info = Find(inToken);
    // A token not in the table gives inNeutral, so GetCurrentMidiOutPort answers -1 and
    // GetDeviceName an empty string for it.
    return info ? inRead(*info) : inNeutral;
}

int CConnectionManager::GetCurrentMidiInPort(tToken inToken) const
{
    return Ask<int>(inToken, -1, [](const CDeviceInfo& info) { return static_cast<int>(info.GetInputIndex()); });
}

int CConnectionManager::GetCurrentMidiOutPort(tToken inToken) const
{
    return Ask<int>(inToken, -1, [](const CDeviceInfo& info) { return static_cast<int>(info.GetOutputIndex()); });
}

tToken CConnectionManager::GetTokenFromInputDevId(uint32_t inInputIndex) const
{
    CPortingLocker locker(mLock);
    // Returns the first console whose reply came in on this input, or kNoToken if no console did.
    for (const auto& entry : mDeviceInfoMap) {
        if (entry.second->GetInputIndex() == inInputIndex)
            return entry.first;
    }
    return kNoToken;
}

// Same order as IndexOfToken; the transport receiver uses this position as the console's index.
int CConnectionManager::IndexOfInputDevId(uint32_t inInputIndex) const
{
    CPortingLocker locker(mLock);
    int index = 0;
    for (const auto& entry : mDeviceInfoMap) {
        if (entry.second->GetInputIndex() == inInputIndex)
            return index;
        ++index;
    }
    return -1;
}

std::wstring CConnectionManager::GetDeviceName(tToken inToken) const
{
    return Ask<std::wstring>(inToken, std::wstring(),
                             [](const CDeviceInfo& info) { return CPortingString::A8ToW(info.GetName()); });
}

std::wstring CConnectionManager::GetFullName(tToken inToken) const
{
    return Ask<std::wstring>(inToken, std::wstring(),
                             [](const CDeviceInfo& info) { return CPortingString::A8ToW(info.FullName()); });
}

std::wstring CConnectionManager::GetKX1600Version(tToken inToken) const
{
    return Ask<std::wstring>(inToken, std::wstring(),
                             [](const CDeviceInfo& info) { return CPortingString::A8ToW(info.GetFirmwareVersion()); });
}

uint32_t CConnectionManager::GetKX1600BuildId(tToken inToken) const
{
    return Ask<uint32_t>(inToken, 0, [](const CDeviceInfo& info) { return info.GetFirmwareBuildId(); });
}

std::wstring CConnectionManager::GetKX1600BootLdrVersion(tToken inToken) const
{
    return Ask<std::wstring>(inToken, std::wstring(), [](const CDeviceInfo& info) {
        return CPortingString::A8ToW(info.GetBootLoaderVersion());
    });
}

uint32_t CConnectionManager::GetKX1600BootLdrBuildId(tToken inToken) const
{
    return Ask<uint32_t>(inToken, 0, [](const CDeviceInfo& info) { return info.GetBootLoaderBuildId(); });
}

bool CConnectionManager::IsRunningMixerOS(tToken inToken) const
{
    return Ask<bool>(inToken, false, [](const CDeviceInfo& info) { return info.IsRunningFirmware(); });
}

void CConnectionManager::SetRunningMixerOS(tToken inToken, bool inRunning)
{
    CPortingLocker locker(mLock);
    const auto found = mDeviceInfoMap.find(inToken);
    if (found != mDeviceInfoMap.end())
        found->second->SetRunningFirmware(inRunning);
}

void CConnectionManager::GetMIDIDeviceCodes(tToken inToken, uint8_t& outFamilyHigh, uint8_t& outFamilyLow,
                                            uint8_t& outMemberHigh, uint8_t& outMemberLow) const
{
    CPortingLocker locker(mLock);
    const CDeviceInfo* info = Find(inToken);
    // For an unknown token the four outputs are left as the caller set them.
    if (!info)
        return;
    outFamilyHigh = info->GetDeviceCode(0);
    outFamilyLow = info->GetDeviceCode(1);
    outMemberHigh = info->GetDeviceCode(2);
    outMemberLow = info->GetDeviceCode(3);
}

tMixerModel CConnectionManager::GetMixerModel(tToken inToken) const
{
    CPortingLocker locker(mLock);
    const CDeviceInfo* info = Find(inToken);
    // Any nonzero third device-code byte gives kMixerModel_Undefined, whatever the model code
    // says.
    if (!info || info->GetDeviceCode(2) != 0)
        return kMixerModel_Undefined;
    switch (info->GetModelCode()) {
    case kModelCode_KX1600:
        return kMixerModel_KX1600;
    case kModelCode_KX2400:
        return kMixerModel_KX2400;
    default:
        return kMixerModel_Undefined;
    }
}

uint8_t CConnectionManager::GetStorageApiMixerType(tToken inToken) const
{
    return Ask<uint8_t>(inToken, 0, [](const CDeviceInfo& info) { return info.GetStorageApiMixerType(); });
}

CDeviceSerialNumber CConnectionManager::GetSerialNumber(tToken inToken) const
{
    return Ask<CDeviceSerialNumber>(inToken, CDeviceSerialNumber(),
                                    [](const CDeviceInfo& info) { return info.GetSerialNumber(); });
}

tToken CConnectionManager::GetTokenOfSerialNumber(const CDeviceSerialNumber& inSerial) const
{
    // All zeros is what an absent or unreadable setting gives; it names no
    // console, not one whose tag was never written.
    if (inSerial == CDeviceSerialNumber())
        return kNoToken;
    CPortingLocker locker(mLock);
    for (const auto& entry : mDeviceInfoMap) {
        if (entry.second->GetSerialNumber() == inSerial)
            return entry.first;
    }
    return kNoToken;
}

int CConnectionManager::SetCurrentMTCSourcePort(uint32_t inInputIndex)
{
    // An input the MIDI manager does not have is refused with -1 and leaves the source unchanged.
    if (inInputIndex >= CMidiManager::Instance()->GetInputDeviceNum())
        return -1;
    CPortingLocker locker(mLock);
    mCurrentMTCSourcePort = inInputIndex;
    return 0;
}

uint32_t CConnectionManager::GetCurrentMTCSourcePort() const
{
    CPortingLocker locker(mLock);
    return mCurrentMTCSourcePort;
}

bool CConnectionManager::ParseVersionInfo(const uint8_t* inBytes, uint32_t inLength, stVersionReply& outReply)
{
    if (!CKXCommunicator::isVersionInfoResponse(inBytes, inLength))
        return false;
    // Everything up to the F7 at inLength - 1 may hold fields. Each count is
    // checked before the fields behind it are read.
    const uint32_t end = inLength - 1;
    const uint32_t name = 16;
    const uint32_t nameCount = inBytes[15];
    const uint32_t tag = name + nameCount;
    const uint32_t buildId = tag + 7;
    const uint32_t versionCountAt = buildId + 5;
    if (versionCountAt + 1 > end)
        return false;
    const uint32_t versionCount = inBytes[versionCountAt];
    const uint32_t userCountAt = versionCountAt + 1 + versionCount;
    if (userCountAt + 1 > end)
        return false;
    const uint32_t userCount = inBytes[userCountAt];
    if (userCountAt + 1 + userCount > end)
        return false;

    outReply.mKind = inBytes[5];
    // The token is read back as it was packed into the request, so it matches an entry of
    // mTokenList.
    outReply.mToken = CMIDIUtils::UnpackUint32(inBytes + 6);
    for (unsigned i = 0; i < 4; ++i)
        outReply.mDeviceCodes[i] = inBytes[11 + i];
    outReply.mName = CountedText(inBytes + name, nameCount);
    uint8_t serial[CDeviceSerialNumber::kNumBytes] = {};
    // Seven 7-bit encoded bytes are decoded into the serial number's bytes.
    CMIDIUtils::Convert7BitTo8Bit(inBytes + tag, serial, 7, sizeof(serial));
    outReply.mSerial = CDeviceSerialNumber(serial);
    outReply.mBuildId = CMIDIUtils::UnpackUint32(inBytes + buildId);
    outReply.mVersion = CountedText(inBytes + versionCountAt + 1, versionCount);
    outReply.mUserName = CountedText(inBytes + userCountAt + 1, userCount);
    return true;
}

// The arrival time is not used: the echoed token already tells a reply to
// this search from a stale one.
void CConnectionManager::StoreVersionInfoData(uint32_t inInputIndex, const uint8_t* inBytes, uint32_t inLength,
                                              uint64_t /*inTimeStamp*/)
{
    stVersionReply reply;
    if (!ParseVersionInfo(inBytes, inLength, reply))
        return;

    tVersionRequestCode followUp;
    uint32_t output = 0;
    {
        CPortingLocker locker(mLock);
        // The token's position is the output the request went out on, so replies are answered on
        // the matching output.
        while (output < mTokenList.size() && mTokenList[output] != reply.mToken)
            ++output;
        if (output == mTokenList.size())
            return; // another host's search, or a stale reply

        // Kind 0 is the firmware's answer and kind 1 the boot loader's; isVersionInfoResponse lets
        // no other kind through.
        const bool firmware = reply.mKind == 0;
        const auto found = mDeviceInfoMap.find(reply.mToken);
        if (found != mDeviceInfoMap.end()) {
            // The answer to the follow-up request: fills in its half only.
            CDeviceInfo& info = *found->second;
            // The ports are taken again from this reply, so the entry follows the input the
            // follow-up answer came in on.
            info.SetPorts(inInputIndex, output);
            if (firmware) {
                info.SetName(reply.mName);
                info.SetFirmware(reply.mVersion, reply.mBuildId);
            } else {
                info.SetBootLoader(reply.mVersion, reply.mBuildId);
            }
            return;
        }

        // A new entry gets the half this reply describes and the placeholder for the other; the
        // running flag tells which of the two answered.
        std::unique_ptr<CDeviceInfo> info(
            new CDeviceInfo(inInputIndex, output, reply.mUserName, reply.mDeviceCodes, reply.mSerial));
        if (firmware) {
            info->SetName(reply.mName);
            info->SetFirmware(reply.mVersion, reply.mBuildId);
            info->SetBootLoader(kNotAvailable, 0);
            info->SetRunningFirmware(true);
            followUp = kVersionRequest_BootLoader;
        } else {
            info->SetBootLoader(reply.mVersion, reply.mBuildId);
            info->SetFirmware(kNotAvailable, 0);
            info->SetRunningFirmware(false);
            followUp = kVersionRequest_Firmware;
        }
        // The follow-up reply will find this entry and only fill in its half, so each console gets
        // one follow-up per search.
        mDeviceInfoMap[reply.mToken] = std::move(info);
    }
    // Sent without the lock: the communicator's lock comes first.
    mCommunicator->RequestMixerInfo(followUp, output, reply.mToken);
}
