#pragma once

#include "ConnectionManager.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CProjectManager;

// What is known about the card in one console.
struct stCFInfo {
    int mPresence = 0; // 1 when a card is in the console
    uint32_t mTotalBlockSize = 0;
    uint32_t mUsedBlockSize = 0;
    uint32_t mFreeBlockSize = 0;
    unsigned int mFileSystemByte = 0; // kept as the console sends it
    uint32_t mSerialNumber = 0;
    uint32_t mClusterSize = 0;
    uint32_t mProjectCount = 0;
    unsigned int mLockCount = 0;
    uint32_t mNumOfBlocks = 0; // no reply fills it
    std::string mCurrentProjectName;
    std::string mVolumeLabel;
    std::string mModelName;
};

// One project on a card, as the console lists it.
struct stProjEntryInfo {
    uint32_t mIndex = 0;
    uint8_t mDate[6] = {}; // year - 2000, month, day, hour, minute, second
    bool mProtected = false;
    std::string mName;
    uint32_t mCardSerialNumber = 0; // the card's, when the entry was read
};

// How far the reading of a console's card has come.
enum tCFStatus : int {
    kCFStatus_None = 0,      // no card, or nothing read yet
    kCFStatus_Reading = 1,   // file-system information and model name being read
    kCFStatus_ModelRead = 2, // number of projects requested
    kCFStatus_Counting = 3,  // first entry requested
    kCFStatus_Complete = 5   // entries being read or all read
};

// The card information and project list of every console, and the card
// scan that reads them: card information (presence, file system, model
// name), number of projects, each entry, the current project. Each reply
// sends the next request; the scan's end is posted to the application.
// Values stay until a reply replaces them, so readers see the old card
// during a refresh.
//
// Not locked itself: the project manager serialises every call.
class CProjectCF
{
public:
    enum : uint32_t {
        // A count above this means the console has no card.
        kMaxProjectCount = 10000,
        kMaxNameLength = 255
    };

    explicit CProjectCF(CProjectManager& inManager);

    tCFStatus GetCFStatus(tToken inToken) const;
    stCFInfo GetCFInfo(tToken inToken) const;
    uint32_t GetNumOfProjects(tToken inToken) const;
    // Empty beyond the entries read.
    stProjEntryInfo GetProjectEntryInfo(tToken inToken, unsigned inIndex) const;
    std::string GetProjectName(tToken inToken, unsigned inIndex) const;
    std::vector<stProjEntryInfo> GetProjectEntries(tToken inToken) const;
    std::string GetCurrenProjectName(tToken inToken) const;

    // The scan's requests. Each arms the project manager's deadline.
    int sendCFInfoRequest(tToken inToken, uint8_t inKind);
    // Empties the console's entry list first.
    int sendNumOfProjRequest(tToken inToken);
    int sendProjEntryNameRequest(tToken inToken, uint32_t inIndex);
    int sendCurrentProjRequest(tToken inToken);

    // The scan is over (ended or given up): no entry is awaited any more.
    void EndScan(tToken inToken);

    // Replies 'B', 'C', 'D', 'E', 'O' from a console's input.
    void ProcessCFReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessNumOfProject(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessProjectEntry(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    // 0 when the reply was taken.
    int ProcessCurrentProject(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void ProcessLockCount(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);

private:
    stCFInfo* FindInfo(tToken inToken);
    void ScanEnded(tToken inToken, bool inIdle);

    CProjectManager& mManager;
    std::map<tToken, stCFInfo> mCFInfoMap;
    std::map<tToken, std::vector<stProjEntryInfo>> mProjEntryVectorMap;
    std::map<tToken, uint32_t> mProjEntryIndexMap;
    std::map<tToken, tCFStatus> mStatus;
    // The consoles whose next entry has been asked for and not yet
    // answered: a 'D' arriving when none is awaited, or repeating the index
    // of the entry just taken (the answer to a resend), is dropped.
    std::map<tToken, bool> mEntryAwaited;
    std::map<tToken, uint32_t> mLastEntryIndex;
    // A current project ('E') is taken only in answer to this scan's request.
    std::map<tToken, bool> mCurrentAwaited;
    // A count ('C') is taken only in answer to a request of this scan.
    std::map<tToken, bool> mCountAwaited;
};
