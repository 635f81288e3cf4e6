/*
 * Reads a console's card through replies handled one at a time: each Process method checks the
 * reply's length, stores what it carries in per-token maps and sends the next request. The chain
 * runs presence, file system, model name, project count, each project entry in turn, and finally
 * the current project. Every request restarts the manager's deadline. The awaited flags let only
 * the reply a request is waiting for move the scan on, so late or repeated answers are dropped.
 * The scan ends through the manager: idle when it finished, not idle when the card is absent or
 * its count is out of range.
 */
#include "ProjectCF.h"

#include "CardServices.h"
#include "KXCommunicator.h"
#include "MIDIUtils.h"
#include "ProjectManager.h"

#include <algorithm>
#include <cstring>

using NCardServices::Communicator;

namespace {

// Replies: F0 7D dev 21 00 letter, the body from byte 6, checksum, F7.
constexpr unsigned kBodyStart = 6;
// The checksum and F7 close each reply, so the body ends two bytes before the reply's length.
constexpr unsigned kTrailer = 2;

// Card-information kinds.
enum : uint8_t { kCFKindPresence = 0, kCFKindFileSystem = 1, kCFKindModelName = 2 };

constexpr unsigned kLabelLength = 12;
constexpr unsigned kModelNameLength = 64;

// Whether bytes inFrom .. inTo - 1 lie in the reply's body.
bool BodyHolds(unsigned inLength, unsigned inTo)
{
    // The length is checked against 2 first so the unsigned subtraction cannot wrap. With a length
    // of 10 the readable bytes end at 7, so an end of 8 passes and an end of 9 fails.
    return inLength >= kTrailer && inTo <= inLength - kTrailer;
}

// A text of at most inMax bytes from inFrom, up to its first NUL, never
// beyond the body.
std::string TextAt(const unsigned char* inBytes, unsigned inLength, unsigned inFrom, unsigned inMax)
{
    if (!BodyHolds(inLength, inFrom))
        return std::string();
    // A volume label read from 23 with 12 bytes stops at 35, where the serial begins, unless the
    // body ends sooner. A text with no NUL takes every byte up to end.
    const unsigned end = std::min(inLength - kTrailer, inFrom + inMax);
    const unsigned char* first = inBytes + inFrom;
    const unsigned char* last = std::find(first, inBytes + end, 0);
    return std::string(reinterpret_cast<const char*>(first), static_cast<size_t>(last - first));
}

// Replies arrive by input device. kNoToken means the device maps to no connection, and every
// caller then drops the reply.
tToken TokenOf(unsigned inDeviceId)
{
    return CConnectionManager::Instance().GetTokenFromInputDevId(inDeviceId);
}

// Gives a pointer to the mapped value, or null when the token has no entry, without creating one
// as operator[] would.
template <class M>
typename M::mapped_type* Find(M& ioMap, tToken inToken)
{
    const auto found = ioMap.find(inToken);
    return found == ioMap.end() ? nullptr : &found->second;
}

} // namespace

CProjectCF::CProjectCF(CProjectManager& inManager) : mManager(inManager)
{
}

// An unknown token reads as kCFStatus_None. Like the other getters here, this never adds an entry
// to the maps.
tCFStatus CProjectCF::GetCFStatus(tToken inToken) const
{
    const auto found = mStatus.find(inToken);
    return found == mStatus.end() ? kCFStatus_None : found->second;
}

stCFInfo CProjectCF::GetCFInfo(tToken inToken) const
{
    const auto found = mCFInfoMap.find(inToken);
    return found == mCFInfoMap.end() ? stCFInfo() : found->second;
}

uint32_t CProjectCF::GetNumOfProjects(tToken inToken) const
{
    const auto found = mProjEntryVectorMap.find(inToken);
    return found == mProjEntryVectorMap.end() ? 0 : static_cast<uint32_t>(found->second.size());
}

// An unknown token or an index past the stored entries gives a default entry, so GetProjectName
// then gives that default's name.
stProjEntryInfo CProjectCF::GetProjectEntryInfo(tToken inToken, unsigned inIndex) const
{
    const auto found = mProjEntryVectorMap.find(inToken);
    if (found == mProjEntryVectorMap.end() || inIndex >= found->second.size())
        return stProjEntryInfo();
    return found->second[inIndex];
}

std::string CProjectCF::GetProjectName(tToken inToken, unsigned inIndex) const
{
    return GetProjectEntryInfo(inToken, inIndex).mName;
}

std::vector<stProjEntryInfo> CProjectCF::GetProjectEntries(tToken inToken) const
{
    const auto found = mProjEntryVectorMap.find(inToken);
    return found == mProjEntryVectorMap.end() ? std::vector<stProjEntryInfo>() : found->second;
}

std::string CProjectCF::GetCurrenProjectName(tToken inToken) const
{
    return GetCFInfo(inToken).mCurrentProjectName;
}

// Each request here restarts the manager's timer with the card-scan deadline after sending,
// whatever the send returned, and passes the send's result back.
int CProjectCF::sendCFInfoRequest(tToken inToken, uint8_t inKind)
{
    const int sent = Communicator().RequestCFInfo(inToken, inKind);
    mManager.StartTimer(inToken, mManager.GetCardScanDeadline());
    return sent;
}

int CProjectCF::sendNumOfProjRequest(tToken inToken)
{
    // A fresh count empties the entries and stops waiting for an entry. Only the coming count
    // reply, checked against mCountAwaited, can start them again.
    mProjEntryVectorMap[inToken].clear();
    mEntryAwaited[inToken] = false;
    mCountAwaited[inToken] = true;
    const int sent = Communicator().RequestNumOfProject(inToken);
    mManager.StartTimer(inToken, mManager.GetCardScanDeadline());
    return sent;
}

int CProjectCF::sendProjEntryNameRequest(tToken inToken, uint32_t inIndex)
{
    mEntryAwaited[inToken] = true;
    const int sent = Communicator().RequestProjectEntry(inToken, inIndex);
    mManager.StartTimer(inToken, mManager.GetCardScanDeadline());
    return sent;
}

int CProjectCF::sendCurrentProjRequest(tToken inToken)
{
    mCurrentAwaited[inToken] = true;
    const int sent = Communicator().RequestCurrentProject(inToken);
    mManager.StartTimer(inToken, mManager.GetCardScanDeadline());
    return sent;
}

// Clears only the awaited flags, so every reply still in flight for this token is ignored; the
// stored info and entries stay.
void CProjectCF::EndScan(tToken inToken)
{
    mEntryAwaited[inToken] = false;
    mCountAwaited[inToken] = false;
    mCurrentAwaited[inToken] = false;
}

stCFInfo* CProjectCF::FindInfo(tToken inToken)
{
    return Find(mCFInfoMap, inToken);
}

// inIdle is true when the scan finished with a count of zero or with the current project. It is
// false when the card is absent or its count is too large.
void CProjectCF::ScanEnded(tToken inToken, bool inIdle)
{
    EndScan(inToken);
    mManager.CardScanEnded(inToken, inIdle);
}

void CProjectCF::ProcessCFReply(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    // At least byte 6, which holds the kind, must lie in the body.
    if (token == kNoToken || !BodyHolds(inLength, kBodyStart + 1))
        return;
    switch (inBytes[kBodyStart]) {
    case kCFKindPresence: {
        if (!BodyHolds(inLength, 8))
            return;
        stCFInfo& info = mCFInfoMap[token];
        // A nonzero presence byte starts the reading; zero ends the scan as not idle.
        if (inBytes[7] != 0) {
            info.mPresence = 1;
            mStatus[token] = kCFStatus_Reading;
            sendCFInfoRequest(token, kCFKindFileSystem);
        } else {
            info.mPresence = 0;
            mStatus[token] = kCFStatus_None;
            ScanEnded(token, false);
        }
        break;
    }
    case kCFKindFileSystem: {
        // The file-system reply is taken only after a presence reply has created the info entry.
        stCFInfo* info = FindInfo(token);
        // The fields reach byte 44. The packed numbers at 7, 12 and 17 are five bytes apart, and
        // the serial at 35 and the cluster size at 40 follow the 12-byte label at 23.
        if (info == nullptr || !BodyHolds(inLength, 45))
            return;
        info->mTotalBlockSize = CMIDIUtils::UnpackUint32(inBytes + 7);
        info->mUsedBlockSize = CMIDIUtils::UnpackUint32(inBytes + 12);
        info->mFreeBlockSize = CMIDIUtils::UnpackUint32(inBytes + 17);
        info->mFileSystemByte = inBytes[22];
        info->mVolumeLabel = TextAt(inBytes, inLength, 23, kLabelLength);
        info->mSerialNumber = CMIDIUtils::UnpackUint32(inBytes + 35);
        info->mClusterSize = CMIDIUtils::UnpackUint32(inBytes + 40);
        sendCFInfoRequest(token, kCFKindModelName);
        break;
    }
    case kCFKindModelName:
        if (!BodyHolds(inLength, 7 + kModelNameLength))
            return;
        // The model-name reply creates the info entry if it is missing and moves on to the project
        // count.
        mStatus[token] = kCFStatus_ModelRead;
        mCFInfoMap[token].mModelName = TextAt(inBytes, inLength, 7, kModelNameLength);
        sendNumOfProjRequest(token);
        break;
    default:
        break;
    }
}

void CProjectCF::ProcessNumOfProject(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    // The count is packed in bytes 6 to 10.
    if (token == kNoToken || !BodyHolds(inLength, 11))
        return;
    // A late count from a scan that was restarted would start the entries
    // over while this scan reads them.
    bool* awaited = Find(mCountAwaited, token);
    if (!awaited || !*awaited)
        return;
    *awaited = false;
    stCFInfo& info = mCFInfoMap[token];
    const uint32_t count = CMIDIUtils::UnpackUint32(inBytes + kBodyStart);
    info.mProjectCount = count;
    // Forgetting the last entry index lets the new scan's first entry through, even if it carries
    // the same index as the last one taken before.
    mLastEntryIndex.erase(token);
    // An out-of-range count marks the card absent and ends the scan as not idle, with the count
    // still stored.
    if (count > kMaxProjectCount) {
        info.mPresence = 0;
        ScanEnded(token, false);
        return;
    }
    mStatus[token] = kCFStatus_Counting;
    mProjEntryIndexMap[token] = 0;
    // With no projects there is nothing to read, so the scan ends idle without asking for the
    // current project.
    if (count == 0) {
        mStatus[token] = kCFStatus_Complete;
        ScanEnded(token, true);
        return;
    }
    sendProjEntryNameRequest(token, 0);
}

void CProjectCF::ProcessProjectEntry(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    // Bytes 6 to 17 hold the index, the date from byte 11 and the protected flag at byte 17; the
    // name follows from byte 18.
    if (token == kNoToken || !BodyHolds(inLength, 18))
        return;
    stCFInfo* info = FindInfo(token);
    std::vector<stProjEntryInfo>* entries = Find(mProjEntryVectorMap, token);
    bool* awaited = Find(mEntryAwaited, token);
    if (info == nullptr || entries == nullptr || awaited == nullptr || !*awaited)
        return;
    // A resent request's second answer would duplicate the entry just taken
    // and end the scan early. The index is the console's own: it is kept as
    // reported and only compared with the last one taken.
    uint32_t& next = mProjEntryIndexMap[token];
    const uint32_t index = CMIDIUtils::UnpackUint32(inBytes + kBodyStart);
    const auto last = mLastEntryIndex.find(token);
    if (last != mLastEntryIndex.end() && last->second == index)
        return;
    *awaited = false;
    mLastEntryIndex[token] = index;

    stProjEntryInfo entry;
    entry.mIndex = index;
    std::memcpy(entry.mDate, inBytes + 11, sizeof(entry.mDate));
    entry.mProtected = inBytes[17] != 0;
    entry.mName = TextAt(inBytes, inLength, 18, kMaxNameLength);
    entry.mCardSerialNumber = info->mSerialNumber;
    entries->push_back(entry);
    // next counts the entries taken and is the index asked for next. With a count of 3, entries 0,
    // 1 and 2 are asked for, and taking the third entry leads to the current-project request.
    ++next;

    const size_t count = info->mProjectCount;
    if (entries->size() == count) {
        next = 0;
        mStatus[token] = kCFStatus_Complete;
        sendCurrentProjRequest(token);
    } else if (entries->size() < count) {
        mStatus[token] = kCFStatus_Complete;
        sendProjEntryNameRequest(token, next);
    } else {
        // More than counted: nothing more is asked; the deadline starts the
        // scan again.
        EndScan(token);
    }
}

// Returns 0 when the reply was taken and -1 when it was dropped.
int CProjectCF::ProcessCurrentProject(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    // Only the two trailer bytes are needed. The name runs from byte 6 to the body's end, so a
    // length of 8 gives an empty name.
    if (token == kNoToken || !BodyHolds(inLength, kBodyStart))
        return -1;
    stCFInfo* info = FindInfo(token);
    // Only the scan's own request is answered here: a stray one would end
    // whatever the console is doing.
    bool* awaited = Find(mCurrentAwaited, token);
    if (info == nullptr || awaited == nullptr || !*awaited)
        return -1;
    *awaited = false;
    info->mCurrentProjectName = TextAt(inBytes, inLength, kBodyStart, inLength);
    ScanEnded(token, true);
    return 0;
}

void CProjectCF::ProcessLockCount(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
    const tToken token = TokenOf(inDeviceId);
    if (token == kNoToken || !BodyHolds(inLength, kBodyStart + 1))
        return;
    // The lock count is kept only for a card whose info entry exists; otherwise the reply is
    // dropped.
    if (stCFInfo* info = FindInfo(token))
        info->mLockCount = inBytes[kBodyStart];
}
