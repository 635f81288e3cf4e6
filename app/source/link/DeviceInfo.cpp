/*
 * Holds what a console's version replies said about it: its input and output ports, names, four
 * device codes, serial number, firmware and boot-loader versions, and which of the two is running.
 * The connection manager creates one from the first reply and fills in the other half from the
 * follow-up.
 */
#include "DeviceInfo.h"

#include <cstring>

CDeviceInfo::CDeviceInfo(uint32_t inInputIndex, uint32_t inOutputIndex, const std::string& inUserName,
                         const uint8_t inDeviceCodes[4], const CDeviceSerialNumber& inSerial)
    : mInputIndex(inInputIndex)
    , mOutputIndex(inOutputIndex)
    , mUserName(inUserName)
    , mFirmwareBuildId(0)
    , mBootLoaderBuildId(0)
    , mRunningFirmware(false)
    , mSerialNumber(inSerial)
{
    std::memcpy(mDeviceCodes, inDeviceCodes, sizeof(mDeviceCodes));
}

void CDeviceInfo::SetPorts(uint32_t inInputIndex, uint32_t inOutputIndex)
{
    mInputIndex = inInputIndex;
    mOutputIndex = inOutputIndex;
}

std::string CDeviceInfo::FullName() const
{
    // For a name "Main" and a user name "Desk" this gives "Main: Desk".
    return mName + ": " + mUserName;
}

void CDeviceInfo::SetFirmware(const std::string& inVersion, uint32_t inBuildId)
{
    mFirmwareVersion = inVersion;
    mFirmwareBuildId = inBuildId;
}

void CDeviceInfo::SetBootLoader(const std::string& inVersion, uint32_t inBuildId)
{
    mBootLoaderVersion = inVersion;
    mBootLoaderBuildId = inBuildId;
}

uint8_t CDeviceInfo::GetStorageApiMixerType() const
{
    // A console with any model code other than kModelCode_KX2400 gives 0.
    return GetModelCode() == kModelCode_KX2400 ? 1 : 0;
}
