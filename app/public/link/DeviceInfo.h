#pragma once

#include "DeviceSerialNumber.h"

#include <cstdint>
#include <string>

// Model codes: the last byte of a console's device codes.
enum : uint8_t { kModelCode_KX1600 = 6, kModelCode_KX2400 = 7 };

// One connected console's identity, as its version replies told it.
class CDeviceInfo
{
public:
    CDeviceInfo(uint32_t inInputIndex, uint32_t inOutputIndex, const std::string& inUserName,
                const uint8_t inDeviceCodes[4], const CDeviceSerialNumber& inSerial);

    uint32_t GetInputIndex() const { return mInputIndex; }
    uint32_t GetOutputIndex() const { return mOutputIndex; }
    void SetPorts(uint32_t inInputIndex, uint32_t inOutputIndex);

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& inName) { mName = inName; }
    const std::string& GetUserName() const { return mUserName; }
    // The name, ": " and the user name.
    std::string FullName() const;

    const std::string& GetFirmwareVersion() const { return mFirmwareVersion; }
    uint32_t GetFirmwareBuildId() const { return mFirmwareBuildId; }
    void SetFirmware(const std::string& inVersion, uint32_t inBuildId);

    const std::string& GetBootLoaderVersion() const { return mBootLoaderVersion; }
    uint32_t GetBootLoaderBuildId() const { return mBootLoaderBuildId; }
    void SetBootLoader(const std::string& inVersion, uint32_t inBuildId);

    bool IsRunningFirmware() const { return mRunningFirmware; }
    void SetRunningFirmware(bool inRunning) { mRunningFirmware = inRunning; }

    // Family code high and low, member code high and low (07 01 00 06 for the
    // KX-1600); the last byte is the model code.
    uint8_t GetDeviceCode(unsigned inIndex) const { return mDeviceCodes[inIndex]; }
    uint8_t GetModelCode() const { return mDeviceCodes[3]; }
    // The model byte of the card storage requests: 0 KX-1600, 1 KX-2400.
    uint8_t GetStorageApiMixerType() const;

    const CDeviceSerialNumber& GetSerialNumber() const { return mSerialNumber; }

private:
    uint32_t mInputIndex;
    uint32_t mOutputIndex;
    std::string mName;
    std::string mUserName;
    std::string mFirmwareVersion;
    uint32_t mFirmwareBuildId;
    std::string mBootLoaderVersion;
    uint32_t mBootLoaderBuildId;
    bool mRunningFirmware;
    uint8_t mDeviceCodes[4];
    CDeviceSerialNumber mSerialNumber;
};
