#pragma once

#include <cstdint>
#include <string>

// The header of a firmware image: its target, its versions and its date.
class CKUPHeader
{
public:
    uint32_t mVersion = 1;            // "vers", format version; 0 is refused
    uint32_t mCbra = 1;               // "cbra", 0 or 1
    uint32_t mYear = 0;               // "year"
    uint8_t mMonth = 0;               // "mnth"
    uint8_t mDay = 0;                 // "mday"
    uint8_t mHour = 0;                // "hour"
    uint8_t mMinute = 0;              // "minu"
    uint8_t mSecond = 0;              // "secd"
    std::wstring mTName;              // "tnam", carried only
    uint8_t mManufacturerID = 0x7D;   // "smid"
    uint8_t mFamilyCodeMS = 7;        // "fcms"
    uint8_t mFamilyCodeLS = 1;        // "fcls"
    uint8_t mMemberCodeMS = 0;        // "fmcm"
    uint8_t mMemberCodeLS = 6;        // "fmcl"
    uint32_t mOSBuild = 0;            // "osb#", firmware build number
    std::wstring mOSVersion;          // "osvn", firmware version text
    uint32_t mImageCount = 0;         // "imct", carried only
    bool mIncludesBootLoader = false; // "inbl"
    std::wstring mBootLoaderVersion;  // "blvn"
    bool mForceBootLoader = false;    // "fblr", the boot loader must be written
};
