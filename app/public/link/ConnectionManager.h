#pragma once

#include "DeviceInfo.h"
#include "DeviceSerialNumber.h"
#include "PortingLock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CKXCommunicator;

// A console's handle: one per MIDI output, given out from 55 on.
typedef uint32_t tToken;
constexpr tToken kNoToken = 0xFFFFFFFF;

// What a version-information request asks for.
enum tVersionRequestCode : uint8_t {
    kVersionRequest_Any = 127, // the part the console runs
    kVersionRequest_Firmware = 0,
    kVersionRequest_BootLoader = 1
};

enum tMixerModel : int { kMixerModel_Undefined = 0, kMixerModel_KX1600 = 1, kMixerModel_KX2400 = 2 };

enum : int { kConnectionStatus_Found = 0, kConnectionStatus_NoMixer = 1, kConnectionStatus_NotSearched = 2 };

// Knows which consoles are connected and who they are. A search sends the
// version request with the token of each output to that output; a console
// echoes the token on its control input, which pairs the two ports.
//
// Lock order: the communicator's frame lock before this manager's lock; no
// send happens while this manager's lock is held.
class CConnectionManager
{
public:
    // Made on first use, on the GUI thread, after the MIDI manager and the
    // event queue 0xF00000F7.
    static CConnectionManager& Instance();
    // Ends the manager and its communicator, for shutdown and tests; the
    // next Instance gives out tokens from 55 again.
    static void Destroy();

    CKXCommunicator& GetKXCommunicator() { return *mCommunicator; }

    // Empties the device map and asks every output for the running part.
    bool SearchKX1600();
    void UpdateStatus();
    int GetStatus() const;

    int NumOfKX1600() const;
    bool TokenExists(tToken inToken) const;
    // The token's position among the consoles in token order, -1 if absent.
    int IndexOfToken(tToken inToken) const;
    // The consoles' tokens in ascending order.
    std::vector<tToken> GetMixerTokens() const;
    // The token of each output, by output index; fixed for the run.
    const std::vector<tToken>& GetTokenList() const { return mTokenList; }

    // Questions about one console; a token not in the device map gets the
    // neutral answer (-1, empty, 0, false, all-zero tag).
    int GetCurrentMidiInPort(tToken inToken) const;
    int GetCurrentMidiOutPort(tToken inToken) const;
    tToken GetTokenFromInputDevId(uint32_t inInputIndex) const;
    // The position of the console whose control input has that index, -1 if
    // none: token and position from one look at the map.
    int IndexOfInputDevId(uint32_t inInputIndex) const;
    std::wstring GetDeviceName(tToken inToken) const;
    std::wstring GetFullName(tToken inToken) const;
    std::wstring GetKX1600Version(tToken inToken) const;
    uint32_t GetKX1600BuildId(tToken inToken) const;
    std::wstring GetKX1600BootLdrVersion(tToken inToken) const;
    uint32_t GetKX1600BootLdrBuildId(tToken inToken) const;
    bool IsRunningMixerOS(tToken inToken) const;
    void SetRunningMixerOS(tToken inToken, bool inRunning);
    // Outputs untouched for an unknown token.
    void GetMIDIDeviceCodes(tToken inToken, uint8_t& outFamilyHigh, uint8_t& outFamilyLow, uint8_t& outMemberHigh,
                            uint8_t& outMemberLow) const;
    tMixerModel GetMixerModel(tToken inToken) const;
    uint8_t GetStorageApiMixerType(tToken inToken) const;
    CDeviceSerialNumber GetSerialNumber(tToken inToken) const;
    tToken GetTokenOfSerialNumber(const CDeviceSerialNumber& inSerial) const;

    // -1, keeping the previous port, when the index is not an input.
    int SetCurrentMTCSourcePort(uint32_t inInputIndex);
    uint32_t GetCurrentMTCSourcePort() const;

    // A version-information reply from an input (event-queue thread).
    void StoreVersionInfoData(uint32_t inInputIndex, const uint8_t* inBytes, uint32_t inLength, uint64_t inTimeStamp);

    // The fields of a version-information reply, each checked to lie inside
    // the message before it is read. False when they do not fit.
    struct stVersionReply {
        uint8_t mKind = 0;
        uint32_t mToken = 0;
        uint8_t mDeviceCodes[4] = {};
        std::string mName;
        CDeviceSerialNumber mSerial;
        uint32_t mBuildId = 0;
        std::string mVersion;
        std::string mUserName;
    };
    static bool ParseVersionInfo(const uint8_t* inBytes, uint32_t inLength, stVersionReply& outReply);

private:
    CConnectionManager();
    ~CConnectionManager();

    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    const CDeviceInfo* Find(tToken inToken) const;
    // A copy of what inRead reads from the console's entry, or inNeutral.
    template <class T, class F>
    T Ask(tToken inToken, const T& inNeutral, F inRead) const;

    static CConnectionManager* sThis;
    static tToken sLastToken;

    int mStatus;
    std::vector<tToken> mTokenList;
    std::map<tToken, std::unique_ptr<CDeviceInfo>> mDeviceInfoMap;
    std::unique_ptr<CKXCommunicator> mCommunicator;
    uint32_t mCurrentMTCSourcePort;
    mutable CPortingLock mLock;
};
