#pragma once

#include "SimulatedCardArchive.h"
#include "SimulatedCardModel.h"
#include "SimulatedConsole.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace NKDATest {

// One card storage request as the card service understood it.
struct stCardRequest {
    uint8_t mCommand = 0;
    tBytes mFrame;
    bool mMalformed = false;
    std::string mProblem; // why it was malformed, or what could not be done
    int mToken = -1;      // requests that carry one
    int mPacket = -1;     // 0x53, 0x54, 0x55
    int mValue = -1;      // kind (0x02), index (0x04), mode (0x14), code (0x53)
    std::string mText;    // path (0x10, 0x11, 0x13), name (0x15 old, 0x16), text (0x53)
    std::string mText2;   // new name (0x15)
    tBytes mData;         // unpacked data (0x54)
};

// The console's side of the card storage interface, on a card model:
//   console.AddService<CSimulatedCard>(model);
// It answers card information, project list, current project, directory
// listings, file transfers both ways, delete, rename and exclusive access,
// and sends the 'A' notifications. Requests are handled in order on the
// console's thread; a file sent to the host goes one 'T' packet per
// acknowledgement. The model, the log and the knobs may be used from any
// thread.
//
// How this console behaves where the protocol leaves it free:
// - 'S' carries the answered request's token, or the last token received for
//   requests without one; its packet byte is the request's packet, else 0.
// - 'D' echoes the index asked for; an index past the list gets no answer.
// - With no card, the project count is 10001.
// - Exclusive access is granted again while held; 0 and 2 release it.
// - Delete and rename: 3 for an unknown project, 12 for a protected one, the
//   current one (delete) or a name taken, 9 for a bad new name; after success 'S' 0 then 'A' 1. The
//   loaded project follows a rename and keeps its name after a delete.
// - Files go out as 'T' 0, 1, ... 127, 0 with 'U' numbered next; only the
//   acknowledgement of the last packet sent moves on, code 1 sends it again,
//   any other code ends the transfer (and throws away a file coming in).
// - A file coming in must come in order; a repeat of the last packet is
//   acknowledged without storing it, anything else gets code 4; a packet
//   that would take more than the model's free size gets 5 (media full) and
//   throws the file away. At the end
//   the stream is written to the card: a stream that begins with a project
//   folder makes that project anew and is followed by 'A' 1; other members go
//   into existing projects. Damaged streams get 9, unknown projects 3.
// - A folder's header in a file sent is of type '5', or of type '0' as a
//   file's (the path ending with '/' either way) when the console's config
//   says so.
// - Malformed requests are logged; those answered by 'S' get code 9, the
//   others no answer. The 0x41 byte is required, the 0x13 flags are ignored.
class CSimulatedCard : public CSimulatedConsoleService
{
public:
    CSimulatedCard(CSimulatedConsole& inConsole, const CSimulatedCardModel& inModel = CSimulatedCardModel());

    // The card: a copy to read, or changes made under the service's lock.
    CSimulatedCardModel GetModel() const;
    void SetModel(const CSimulatedCardModel& inModel);
    void EditModel(const std::function<void(CSimulatedCardModel&)>& inEdit);

    // Paths and archives as this console names them.
    std::string ConsoleFolder() const; // "KORVID_KX-1600"
    // "/KORVID_KX-1600/bank001/<project>[/<item>]", as the host asks for it.
    std::string CardPath(const std::string& inProject, const std::string& inItem = std::string()) const;
    // The member the console sends for an item ("" = the project folder),
    // and the archive a complete backup of the project writes, folders in
    // the form of the console's config; empty for an unknown project.
    tBytes BuildMember(const std::string& inProject, const std::string& inItem) const;
    tBytes BuildArchive(const std::string& inProject) const;

    // Knobs.
    void SetPacketDataSize(unsigned inBytes); // file bytes per 'T' (256; 448 fill the 512 packed bytes)
    void SetFragmentSize(unsigned inBytes);   // listing bytes per 'P' (200)
    // The next inCount requests of inCommand (0x11 to 0x16, 0x54, 0x55; -1:
    // all) are answered with an 'S' of inCode and change nothing.
    void FailRequests(uint8_t inCommand, uint8_t inCode, int inCount = 1);
    // With FailRequests(0x14, ...): the refusal is followed by 'A' 4/0.
    void SetDeniedNotice(bool inNotify);
    // A card path that is listed but whose file request gets 'S' code 3.
    void SetMissingFile(const std::string& inCardPath, bool inMissing = true);
    // The next inCount requests of inCommand (-1: all) wait before they are
    // handled; for 0x53 that delays the next 'T'.
    void SetSlowCommand(uint8_t inCommand, int inMilliseconds, int inCount = -1);
    // Whether project names in 'D' end with a NUL (they do unless cleared).
    void SetEntryNameTerminated(bool inTerminated);
    // Files going to the host number every 'T' and the 'U' alike (0), as
    // the protocol allows: the host echoes numbers and never orders them.
    void SetPacketsNumberedAlike(bool inAlike);

    // Notifications sent at once, outside the console's fault knobs.
    void Notify(uint8_t inKind, uint8_t inDetail = 0);
    void NotifyCardChanged() { Notify(0); }
    void NotifyListChanged() { Notify(1); }
    void NotifyLocked() { Notify(4, 0); }
    void NotifyCancelled() { Notify(4, 1); }
    void SendLockCount(uint8_t inCount);

    // What the host did.
    std::vector<stCardRequest> GetLog() const;
    std::vector<uint8_t> GetCommands() const; // the logged requests' commands
    void ClearLog();
    // Off: requests are answered but not kept, for long runs (benchmarks).
    void SetLogging(bool inOn);
    bool HoldsExclusiveAccess() const;
    bool IsSendingFile() const;
    bool IsReceivingFile() const;
    // Every file stream the host sent (0x12 .. 0x55), complete or not, in order.
    std::vector<tBytes> GetUploads() const;

private:
    // A file going to the host.
    struct stDownload {
        bool mActive = false;
        uint8_t mToken = 0;
        // The member is read from the card as it goes, so that a large
        // file starts as soon as a small one: its header block, then the
        // item's bytes.
        std::string mProject;
        std::string mItem;
        tBytes mHeader;
        size_t mSize = 0;    // member bytes in all
        size_t mSent = 0;    // member bytes sent
        uint8_t mNext = 0;   // number of the next frame
        uint8_t mLast = 0;   // number of the last frame sent
        bool mEnded = false; // the 'U' went out
        tBytes mLastFrame;
    };
    // A file coming from the host.
    struct stUpload {
        bool mActive = false;
        uint8_t mToken = 0;
        uint8_t mExpected = 0; // the next packet number
        bool mAny = false;     // a packet was taken
        tBytes mStream;
    };
    struct stCountedKnob {
        int mValue = 0;
        int mCount = 0;
    };
    // Where a card path leads.
    struct stLocation {
        bool mValid = false;
        bool mBank = false;   // the bank folder itself
        std::string mProject; // empty with mBank
        std::string mItem;    // "" for the project folder
    };
    typedef std::vector<tBytes> tReplies;

    void Handle(uint8_t inCommand, const tBytes& inRequest);
    stCardRequest Decode(uint8_t inCommand, const tBytes& inRequest) const;
    void Answer(stCardRequest& ioRequest, tReplies& outReplies);
    void AnswerDirectory(stCardRequest& ioRequest, tReplies& outReplies);
    void AnswerFile(stCardRequest& ioRequest, tReplies& outReplies);
    void AnswerStatus(const stCardRequest& inRequest, tReplies& outReplies);
    void AnswerPacket(stCardRequest& ioRequest, tReplies& outReplies);
    void AnswerEndOfFile(stCardRequest& ioRequest, tReplies& outReplies);
    uint8_t DeleteProject(stCardRequest& ioRequest);
    uint8_t RenameProject(stCardRequest& ioRequest);
    uint8_t StoreUpload(const tBytes& inStream, bool& outProjectAdded, std::string& outProblem);

    tBytes NextPacket();
    std::string Listing(const stLocation& inLocation) const;
    stLocation Locate(const std::string& inCardPath) const;
    tBytes Frame(uint8_t inLetter, const tBytes& inBody) const;
    tBytes Status(uint8_t inToken, uint8_t inPacket, uint8_t inCode) const;
    bool TakeFailure(uint8_t inCommand, uint8_t& outCode);
    void Pause(int inMilliseconds) const;

    CSimulatedConsole& mConsole;

    mutable std::mutex mLock;
    CSimulatedCardModel mModel;
    std::vector<stCardRequest> mLog;
    bool mLogging = true;
    uint8_t mLastToken;
    int mAccessCount; // takes not yet released
    stDownload mDownload;
    stUpload mUpload;
    std::vector<tBytes> mUploads;

    unsigned mPacketDataSize;
    unsigned mFragmentSize;
    std::map<uint8_t, stCountedKnob> mFailures;
    std::map<uint8_t, stCountedKnob> mSlow;
    bool mDeniedNotice;
    bool mNameTerminated;
    bool mNumberedAlike = false;
    std::set<std::string> mMissing;
};

} // namespace NKDATest
