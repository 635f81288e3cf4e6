/*
 * Plays the card side of the console's storage protocol for tests. The constructor registers a
 * handler per command with the simulated console, and each request runs through Handle: it applies
 * any configured delay, decodes and checks the frame, answers it from the card model and sends the
 * replies. Model, transfers in both directions, injected failures and log are all guarded by
 * mLock; Decode runs outside it and replies go out only after it is released. Downloads advance
 * one packet per acknowledgement through NextPacket, while uploads gather data packets into a
 * stream that the end-of-file request parses into the model. Tests adjust behaviour through the
 * setters and read back the request log, uploads and transfer flags.
 */
#include "SimulatedCard.h"

#include "MIDIUtils.h"
#include "TestFrames.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NKDATest {

namespace {

// The console's side keeps its own table of the protocol's bytes, on
// purpose: shared with the host's constants, a wrong byte would pass as
// right on both sides.
enum : uint8_t {
    // Command bytes the host sends; the catch-all handler in the constructor reads them at index 5
    // of a request.
    kCardInfo = 0x02,
    kProjectCount = 0x03,
    kProjectEntry = 0x04,
    kCurrentProject = 0x05,
    kDirectory = 0x10,
    kFile = 0x11,
    kSendFile = 0x12,
    kDeleteFile = 0x13,
    kExclusiveAccess = 0x14,
    kRenameProject = 0x15,
    kDeleteProject = 0x16,
    kAckNak = 0x53,
    kDataPacket = 0x54,
    kEndOfFile = 0x55
};

enum : uint8_t {
    // Reply bytes the card sends; kStatusReply, kDataReply and kFileEndReply carry the same values
    // as kAckNak, kDataPacket and kEndOfFile.
    kNotification = 0x41,
    kCardInfoReply = 0x42,
    kCountReply = 0x43,
    kEntryReply = 0x44,
    kCurrentReply = 0x45,
    kLockCountReply = 0x4F,
    kFragmentReply = 0x50,
    kListEndReply = 0x51,
    kSendFileReply = 0x52,
    kStatusReply = 0x53,
    kDataReply = 0x54,
    kFileEndReply = 0x55
};

enum : uint8_t {
    // Status codes, carried as the third body byte of a reply built by Status.
    kCodeOK = 0,
    kCodeNotFound = 3,
    kCodeUnexpected = 4,
    kCodeMediaFull = 5,
    kCodeGeneral = 7,
    kCodeMalformed = 9,
    kCodeFailed = 12
};

// The byte every file request carries after its token.
const uint8_t kFileRequestMark = 0x41;
// A project count above this means "no card" to the host.
const uint32_t kNoCardCount = 10001;

// Every command that gets its own handler; a byte not listed here reaches only the catch-all
// handler.
const uint8_t kAllCommands[] = {kCardInfo,      kProjectCount, kProjectEntry, kCurrentProject,  kDirectory,
                                kFile,          kSendFile,     kDeleteFile,   kExclusiveAccess, kRenameProject,
                                kDeleteProject, kAckNak,       kDataPacket,   kEndOfFile};

// Commands whose normal answer is a status reply; Answer sends these a kCodeMalformed status when
// decoding fails, while any other command gets no reply at all then.
bool AnswersWithStatus(uint8_t inCommand)
{
    switch (inCommand) {
    case kDeleteFile:
    case kExclusiveAccess:
    case kRenameProject:
    case kDeleteProject:
    case kDataPacket:
    case kEndOfFile:
        return true;
    default:
        return false;
    }
}

void AppendPacked(tBytes& ioFrame, uint32_t inValue)
{
    // PackUint32 fills five bytes, so every packed value adds five bytes to the frame.
    uint8_t packed[5];
    CMIDIUtils::PackUint32(inValue, packed);
    ioFrame.insert(ioFrame.end(), packed, packed + 5);
}

// The text padded with NULs (or cut) to a fixed field.
void AppendField(tBytes& ioFrame, const std::string& inText, size_t inWidth)
{
    // For example "abc" at width 5 appends 'a', 'b', 'c', 0, 0; a 14-character text at width 12
    // loses its last two characters.
    for (size_t i = 0; i < inWidth; ++i)
        ioFrame.push_back(i < inText.size() ? static_cast<uint8_t>(inText[i]) : 0);
}

// With inTerminated false the text goes in bare, as for directory fragments and for entry names
// after SetEntryNameTerminated(false).
void AppendText(tBytes& ioFrame, const std::string& inText, bool inTerminated = true)
{
    ioFrame.insert(ioFrame.end(), inText.begin(), inText.end());
    if (inTerminated)
        ioFrame.push_back(0);
}

// Empty parts are dropped, so leading, trailing and doubled slashes vanish: "/a//b/" yields {"a",
// "b"}, and "" or "/" yields no parts.
std::vector<std::string> SplitPath(const std::string& inPath)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // Running while at is at most the size lets the last part, which has no slash after it, be
    // taken; at then passes the end and the loop stops.
    while (at <= inPath.size()) {
        size_t slash = inPath.find('/', at);
        if (slash == std::string::npos)
            slash = inPath.size();
        if (slash > at)
            parts.push_back(inPath.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Joins with single slashes and no leading one; an empty range gives an empty string, which
// callers take to mean the project itself rather than an item in it.
std::string JoinPath(std::vector<std::string>::const_iterator inBegin, std::vector<std::string>::const_iterator inEnd)
{
    std::string path;
    for (std::vector<std::string>::const_iterator part = inBegin; part != inEnd; ++part)
        path += (path.empty() ? "" : "/") + *part;
    return path;
}

bool IsValidName(const std::string& inName)
{
    // Rejects empty names, "." and "..", and any name holding a slash.
    return !inName.empty() && inName != "." && inName != ".." && inName.find('/') == std::string::npos;
}

void XmlEntry(std::string& ioXml, const char* inWrapper, const std::string& inName, const stCardDate& inDate,
              size_t inSize)
{
    // Texts go in unescaped, as everywhere in Listing; folders are written with size 0 by their
    // callers.
    ioXml += std::string("<") + inWrapper + "><name>" + inName + "</name><date>" + inDate.ListingText() +
             "</date><size>" + std::to_string(inSize) + "</size></" + inWrapper + ">";
}

// A negative mCount fires on every call, a positive one fires that many times counting down, and
// zero is spent. With count 2 the first two calls take mValue and the third returns false; an
// absent command also returns false and leaves outValue untouched.
template <class T>
bool TakeCounted(std::map<uint8_t, T>& ioKnobs, uint8_t inCommand, int& outValue)
{
    typename std::map<uint8_t, T>::iterator knob = ioKnobs.find(inCommand);
    if (knob == ioKnobs.end() || knob->second.mCount == 0)
        return false;
    if (knob->second.mCount > 0)
        --knob->second.mCount;
    outValue = knob->second.mValue;
    return true;
}

} // namespace

// Starts with 256-byte download packets, 200-byte listing fragments, NUL-terminated entry names
// and no notice on denied access.
CSimulatedCard::CSimulatedCard(CSimulatedConsole& inConsole, const CSimulatedCardModel& inModel)
    : mConsole(inConsole)
    , mModel(inModel)
    , mLastToken(0)
    , mAccessCount(0)
    , mPacketDataSize(256)
    , mFragmentSize(200)
    , mDeniedNotice(false)
    , mNameTerminated(true)
{
    // Each handler captures this, so the console must not call them once the card is gone; every
    // command funnels into Handle with its own byte.
    for (uint8_t command : kAllCommands) {
        inConsole.SetHandler(CSimulatedConsole::StorageKey(command),
                             [this, command](CSimulatedConsole&, const tBytes& request) { Handle(command, request); });
    }
    // Any other storage command: logged as malformed, not answered.
    inConsole.SetHandler(tBytes{0x7D, 0x21, 0x00}, [this](CSimulatedConsole&, const tBytes& request) {
        // The command byte is taken from index 5 when the request is long enough, otherwise 0;
        // Decode then treats it like any other command, and a byte it does not know fails as
        // unknown without a reply.
        Handle(request.size() > 5 ? request[5] : 0, request);
    });
}

CSimulatedCardModel CSimulatedCard::GetModel() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Returns a copy taken under the lock, so a test sees a consistent card even while a request
    // is being answered.
    return mModel;
}

void CSimulatedCard::SetModel(const CSimulatedCardModel& inModel)
{
    std::lock_guard<std::mutex> guard(mLock);
    mModel = inModel;
}

void CSimulatedCard::EditModel(const std::function<void(CSimulatedCardModel&)>& inEdit)
{
    std::lock_guard<std::mutex> guard(mLock);
    // The edit runs while mLock is held, so it must not call members of this card that take the
    // lock, or the non-recursive mutex deadlocks.
    inEdit(mModel);
}

std::string CSimulatedCard::ConsoleFolder() const
{
    // Takes no card lock, which lets Locate, Listing and AnswerFile call it while mLock is already
    // held.
    return CSimulatedCardArchive::ConsoleFolder(mConsole.GetConfig().mModelCode);
}

std::string CSimulatedCard::CardPath(const std::string& inProject, const std::string& inItem) const
{
    // The path as file requests carry it: a leading slash before the archive member path, the form
    // SetMissingFile expects.
    return "/" + CSimulatedCardArchive::MemberPath(ConsoleFolder(), inProject, inItem);
}

tBytes CSimulatedCard::BuildMember(const std::string& inProject, const std::string& inItem) const
{
    // Console settings are read before locking; an unknown project yields an empty vector.
    const std::string folder = ConsoleFolder();
    const bool foldersAsFiles = mConsole.GetConfig().mFoldersAsFiles;
    std::lock_guard<std::mutex> guard(mLock);
    const stCardProject* project = mModel.FindProject(inProject);
    return project ? CSimulatedCardArchive::Member(folder, *project, inItem, foldersAsFiles) : tBytes();
}

tBytes CSimulatedCard::BuildArchive(const std::string& inProject) const
{
    const std::string folder = ConsoleFolder();
    const bool foldersAsFiles = mConsole.GetConfig().mFoldersAsFiles;
    std::lock_guard<std::mutex> guard(mLock);
    const stCardProject* project = mModel.FindProject(inProject);
    return project ? CSimulatedCardArchive::Archive(folder, *project, foldersAsFiles) : tBytes();
}

void CSimulatedCard::SetPacketDataSize(unsigned inBytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Clamped to at least 1: with zero NextPacket would send empty packets whose count never
    // reaches the end of the file.
    mPacketDataSize = std::max(1u, inBytes);
}

void CSimulatedCard::SetFragmentSize(unsigned inBytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Clamped to at least 1: AnswerDirectory steps through the listing by this size, so zero would
    // never end.
    mFragmentSize = std::max(1u, inBytes);
}

void CSimulatedCard::FailRequests(uint8_t inCommand, uint8_t inCode, int inCount)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Replaces any earlier knob for this command; counts follow TakeCounted, so -1 fails every
    // later request and 0 switches the failure off.
    mFailures[inCommand] = stCountedKnob{inCode, inCount};
}

void CSimulatedCard::SetDeniedNotice(bool inNotify)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Only used when an exclusive access request for value 1 is failed on purpose: a notification
    // then follows the failing status.
    mDeniedNotice = inNotify;
}

void CSimulatedCard::SetMissingFile(const std::string& inCardPath, bool inMissing)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Matched against the exact path text of file requests, so it must be written as the host
    // sends it, as CardPath builds it.
    if (inMissing)
        mMissing.insert(inCardPath);
    else
        mMissing.erase(inCardPath);
}

void CSimulatedCard::SetLogging(bool inOn)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Turning logging off also drops what was already logged.
    mLogging = inOn;
    if (!inOn)
        mLog.clear();
}

void CSimulatedCard::SetSlowCommand(uint8_t inCommand, int inMilliseconds, int inCount)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Delays the next inCount requests of this command by inMilliseconds, counted as in
    // TakeCounted.
    mSlow[inCommand] = stCountedKnob{inMilliseconds, inCount};
}

void CSimulatedCard::SetEntryNameTerminated(bool inTerminated)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Controls whether project entry replies end the name with a NUL.
    mNameTerminated = inTerminated;
}

void CSimulatedCard::SetPacketsNumberedAlike(bool inAlike)
{
    std::lock_guard<std::mutex> guard(mLock);
    // With true every download packet carries the same number, since NextPacket then stops
    // counting up.
    mNumberedAlike = inAlike;
}

void CSimulatedCard::Notify(uint8_t inKind, uint8_t inDetail)
{
    // Unlike answers, which Handle passes to Reply, notices go straight to Send with their
    // checksum set here.
    tBytes frame = Frame(kNotification, tBytes{inKind, inDetail});
    CSimulatedConsole::SetChecksum(frame);
    mConsole.Send(frame);
}

void CSimulatedCard::SendLockCount(uint8_t inCount)
{
    {
        // The model is updated under the lock and the frame is sent only after it is released.
        std::lock_guard<std::mutex> guard(mLock);
        mModel.mLockCount = inCount;
    }
    tBytes frame = Frame(kLockCountReply, tBytes{inCount});
    CSimulatedConsole::SetChecksum(frame);
    mConsole.Send(frame);
}

std::vector<stCardRequest> CSimulatedCard::GetLog() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mLog;
}

std::vector<uint8_t> CSimulatedCard::GetCommands() const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<uint8_t> commands;
    // Command bytes in logged order, malformed requests included.
    for (const stCardRequest& request : mLog)
        commands.push_back(request.mCommand);
    return commands;
}

void CSimulatedCard::ClearLog()
{
    std::lock_guard<std::mutex> guard(mLock);
    mLog.clear();
}

bool CSimulatedCard::HoldsExclusiveAccess() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // True while at least one exclusive access hold is open.
    return mAccessCount > 0;
}

bool CSimulatedCard::IsSendingFile() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mDownload.mActive;
}

bool CSimulatedCard::IsReceivingFile() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mUpload.mActive;
}

std::vector<tBytes> CSimulatedCard::GetUploads() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Finished or abandoned uploads in order, followed by a copy of the stream still coming in, if
    // any.
    std::vector<tBytes> uploads = mUploads;
    if (mUpload.mActive)
        uploads.push_back(mUpload.mStream);
    return uploads;
}

void CSimulatedCard::Handle(uint8_t inCommand, const tBytes& inRequest)
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Takes one use of a slow knob; the result is not needed since delay stays 0 when no knob
        // applies.
        TakeCounted(mSlow, inCommand, delay);
    }
    // Slept outside the lock, so tests can still read and change the card during the delay.
    if (delay > 0)
        Pause(delay);

    // Decode reads no card state and so needs no lock.
    stCardRequest request = Decode(inCommand, inRequest);
    tReplies replies;
    {
        std::lock_guard<std::mutex> guard(mLock);
        Answer(request, replies);
        if (mLogging)
            mLog.push_back(request);
    }
    // Sent after mLock is released, in the order Answer queued them, e.g. a status before its
    // notice.
    for (const tBytes& reply : replies)
        mConsole.Reply(reply, true);
}

stCardRequest CSimulatedCard::Decode(uint8_t inCommand, const tBytes& inRequest) const
{
    // Checks the frame and extracts its fields without touching card state; on a fault the request
    // is returned marked malformed with a problem text.
    stCardRequest request;
    request.mCommand = inCommand;
    request.mFrame = inRequest;
    const tBytes& r = inRequest;
    const size_t n = r.size();
    // Returns the request with whatever fields were decoded before the fault.
    const auto fail = [&request](const std::string& inProblem) {
        request.mMalformed = true;
        request.mProblem = inProblem;
        return request;
    };
    // A text between two positions: no NUL inside, a NUL right after it.
    const auto text = [&r](size_t inFrom, size_t inTo, std::string& outText) {
        // Rejects an inverted range, an end past the frame, no NUL at the end or a NUL inside: the
        // bytes 'a', 0, 'b', 0 fail on the inner NUL.
        if (inFrom > inTo || inTo >= r.size() || r[inTo] != 0 || std::find(&r[inFrom], &r[inTo], 0) != &r[inTo])
            return false;
        outText.assign(r.begin() + static_cast<std::ptrdiff_t>(inFrom), r.begin() + static_cast<std::ptrdiff_t>(inTo));
        return true;
    };

    // At least eight bytes, 0xF0 first and 0xF7 last; everything between must be 7-bit, and the
    // byte before 0xF7 is the checksum.
    if (n < 8 || r[0] != 0xF0 || r.back() != 0xF7)
        return fail("no frame");
    for (size_t i = 1; i + 1 < n; ++i) {
        if (r[i] >= 0x80)
            return fail("byte " + std::to_string(i) + " is not 7-bit");
    }
    if (FrameChecksum(r) != r[n - 2])
        return fail("checksum");

    // Model-bound requests must carry this type byte at 6 and zero at 7; the type byte depends
    // only on the configured model code.
    const uint8_t modelType = mConsole.GetConfig().mModelCode == 7 ? 1 : 0;
    const auto modelBytes = [&r, modelType]() { return r[6] == modelType && r[7] == 0; };
    switch (inCommand) {
    case kCardInfo:
        // One selector byte at 6, from 0 to 2, which picks the reply's content in Answer.
        if (n != 9 || r[6] > 2)
            return fail("card information request");
        request.mValue = r[6];
        break;
    case kProjectCount:
        if (n != 10 || !modelBytes())
            return fail("number-of-projects request");
        break;
    case kProjectEntry:
        if (n != 15 || !modelBytes())
            return fail("project entry request");
        // The project index is packed in the five bytes from 8 to 12.
        request.mValue = static_cast<int>(CMIDIUtils::UnpackUint32(&r[8]));
        break;
    case kCurrentProject:
        if (n != 8)
            return fail("current project request");
        break;
    case kDirectory:
    case kFile:
        // Token at 6, the mark at 7, then a NUL-terminated path from 8 up to the byte before the
        // checksum; twelve bytes allow a one-character path.
        if (n < 12 || r[7] != kFileRequestMark || !text(8, n - 3, request.mText))
            return fail("path request");
        request.mToken = r[6];
        break;
    case kSendFile:
        if (n != 10 || r[7] != kFileRequestMark)
            return fail("file send request");
        request.mToken = r[6];
        break;
    case kDeleteFile:
        // Two flag bytes at 8 and 9, each 0 or 1, come before the path; they are checked but not
        // kept.
        if (n < 14 || r[7] != kFileRequestMark || r[8] > 1 || r[9] > 1 || !text(10, n - 3, request.mText))
            return fail("delete file request");
        request.mToken = r[6];
        break;
    case kExclusiveAccess:
        if (n != 9 || r[6] > 2)
            return fail("exclusive access request");
        request.mValue = r[6];
        break;
    case kRenameProject: {
        if (n < 14 || !modelBytes())
            return fail("rename request");
        // The old name runs to the first NUL after 8 and the new one from there to the terminating
        // NUL; with no inner NUL, at lands on n - 3 and the second text check fails.
        const size_t at = static_cast<size_t>(std::find(r.begin() + 8, r.end() - 3, 0) - r.begin());
        if (!text(8, at, request.mText) || !text(at + 1, n - 3, request.mText2))
            return fail("rename request");
        break;
    }
    case kDeleteProject:
        if (n < 12 || !modelBytes() || !text(8, n - 3, request.mText))
            return fail("delete project request");
        break;
    case kAckNak:
        // Byte 9 gives the message length: with 4 the frame is 17 bytes and the text runs from 10
        // to the NUL at 14. Byte 8 is the status code AnswerStatus acts on.
        if (n < 13 || n != static_cast<size_t>(r[9]) + 13 || !text(10, n - 3, request.mText))
            return fail("status message");
        request.mToken = r[6];
        request.mPacket = r[7];
        request.mValue = r[8];
        break;
    case kDataPacket: {
        if (n < 15)
            return fail("data packet");
        request.mToken = r[6];
        request.mPacket = r[7];
        const uint32_t packed = CMIDIUtils::UnpackUint32(&r[8]);
        // The packed payload length must equal the frame size less 15: eight header bytes, the
        // five-byte length field, checksum and 0xF7.
        if (n != static_cast<size_t>(packed) + 15)
            return fail("data packet of " + std::to_string(n) + " bytes announces " + std::to_string(packed));
        // The buffer is sized for the largest result and then cut to what the conversion reports;
        // a negative result is refused.
        request.mData.resize(static_cast<size_t>(CMIDIUtils::BytesNeededToUnpack7BitData(static_cast<int>(packed))));
        const int unpacked = CMIDIUtils::Convert7BitTo8Bit(&r[13], request.mData.data(), static_cast<int>(packed),
                                                           static_cast<int>(request.mData.size()));
        if (unpacked < 0)
            return fail("data packet cannot be unpacked");
        request.mData.resize(static_cast<size_t>(unpacked));
        break;
    }
    case kEndOfFile:
        // End of file carries only a token at 6 and a packet number at 7.
        if (n != 10)
            return fail("end-of-file packet");
        request.mToken = r[6];
        request.mPacket = r[7];
        break;
    default:
        return fail("unknown command");
    }
    return request;
}

void CSimulatedCard::Answer(stCardRequest& ioRequest, tReplies& outReplies)
{
    // Runs under mLock and only queues replies, apart from the problem text it may set for the
    // log. A malformed request's fields cannot be relied on, so its status reuses the last good
    // token.
    if (ioRequest.mMalformed) {
        if (AnswersWithStatus(ioRequest.mCommand))
            outReplies.push_back(
                Status(mLastToken, static_cast<uint8_t>(std::max(ioRequest.mPacket, 0)), kCodeMalformed));
        return;
    }
    // A negative token leaves mLastToken as it was.
    if (ioRequest.mToken >= 0)
        mLastToken = static_cast<uint8_t>(ioRequest.mToken);

    uint8_t code = kCodeOK;
    // Only status-answered commands plus file and send-file requests can be failed on purpose; a
    // failure replies with the knob's code instead of the normal answer and changes no card state.
    const bool canFail =
        AnswersWithStatus(ioRequest.mCommand) || ioRequest.mCommand == kFile || ioRequest.mCommand == kSendFile;
    if (canFail && TakeFailure(ioRequest.mCommand, code)) {
        ioRequest.mProblem = "failed on purpose";
        outReplies.push_back(Status(mLastToken, static_cast<uint8_t>(std::max(ioRequest.mPacket, 0)), code));
        if (ioRequest.mCommand == kExclusiveAccess && ioRequest.mValue == 1 && mDeniedNotice)
            outReplies.push_back(Frame(kNotification, tBytes{4, 0}));
        return;
    }

    // card refers to the live model, read under the lock the caller holds.
    const CSimulatedCardModel& card = mModel;
    switch (ioRequest.mCommand) {
    case kCardInfo: {
        tBytes body(1, static_cast<uint8_t>(ioRequest.mValue));
        // Selector 0 reports presence, 1 the sizes, file system byte, label, serial and cluster
        // size, and 2 the model name in a 64-byte field.
        if (ioRequest.mValue == 0) {
            body.push_back(card.mPresent ? 1 : 0);
        } else if (ioRequest.mValue == 1) {
            AppendPacked(body, card.mTotalSize);
            AppendPacked(body, card.mUsedSize);
            AppendPacked(body, card.mFreeSize);
            body.push_back(card.mFileSystemByte);
            AppendField(body, card.mLabel, 12);
            AppendPacked(body, card.mSerial);
            AppendPacked(body, card.mClusterSize);
        } else {
            AppendField(body, card.mModelName, 64);
        }
        outReplies.push_back(Frame(kCardInfoReply, body));
        break;
    }
    case kProjectCount: {
        // Without a card the count is kNoCardCount; a non-negative mReportedCount overrides both,
        // so a test can report a count that disagrees with the projects.
        uint32_t count = card.mPresent ? static_cast<uint32_t>(card.mProjects.size()) : kNoCardCount;
        if (card.mReportedCount >= 0)
            count = static_cast<uint32_t>(card.mReportedCount);
        tBytes body;
        AppendPacked(body, count);
        outReplies.push_back(Frame(kCountReply, body));
        break;
    }
    case kProjectEntry: {
        // The index goes through uint32 first, so a negative mValue becomes a large index and
        // fails the range check.
        const size_t index = static_cast<size_t>(static_cast<uint32_t>(ioRequest.mValue));
        if (!card.mPresent || index >= card.mProjects.size()) {
            // No answer: the host's watch keeps asking, which a test sees.
            ioRequest.mProblem = "no project at this index";
            break;
        }
        const stCardProject& project = card.mProjects[index];
        tBytes body;
        AppendPacked(body, static_cast<uint32_t>(index));
        const stCardDate& date = project.mDate;
        // The year is sent as an offset from 2000 clamped to 0..127: 2024 gives 24, 1995 gives 0,
        // 2150 gives 127; the other fields keep only their low seven bits.
        body.push_back(static_cast<uint8_t>(std::min(std::max(date.mYear - 2000, 0), 127)));
        for (int field : {date.mMonth, date.mDay, date.mHour, date.mMinute, date.mSecond})
            body.push_back(static_cast<uint8_t>(field & 0x7F));
        body.push_back(project.mProtected ? 1 : 0);
        AppendText(body, project.mName, mNameTerminated);
        outReplies.push_back(Frame(kEntryReply, body));
        break;
    }
    case kCurrentProject: {
        tBytes body;
        AppendText(body, card.mCurrentProject);
        outReplies.push_back(Frame(kCurrentReply, body));
        break;
    }
    case kDirectory:
        AnswerDirectory(ioRequest, outReplies);
        break;
    case kFile:
        AnswerFile(ioRequest, outReplies);
        break;
    case kSendFile:
        // A new send request while one is under way files the unfinished stream in mUploads and
        // starts over with the new token.
        if (mUpload.mActive)
            mUploads.push_back(mUpload.mStream);
        mUpload = stUpload();
        mUpload.mActive = true;
        mUpload.mToken = static_cast<uint8_t>(ioRequest.mToken);
        outReplies.push_back(Frame(kSendFileReply, tBytes{mUpload.mToken}));
        break;
    case kDeleteFile: {
        const stLocation location = Locate(ioRequest.mText);
        // Only an item inside a project can be deleted: an unknown path gives kCodeNotFound, the
        // bank or a project itself kCodeGeneral.
        if (!location.mValid || location.mBank || location.mItem.empty()) {
            ioRequest.mProblem = "no such file";
            code = location.mValid ? kCodeGeneral : kCodeNotFound;
        } else {
            mModel.FindProject(location.mProject)->Remove(location.mItem);
        }
        outReplies.push_back(Status(mLastToken, 0, code));
        break;
    }
    case kExclusiveAccess:
        // Value 1 adds one hold; 0 or 2 releases all holds at once, so HoldsExclusiveAccess turns
        // false after a single release.
        mAccessCount = ioRequest.mValue == 1 ? mAccessCount + 1 : 0;
        outReplies.push_back(Status(mLastToken, 0, kCodeOK));
        break;
    case kRenameProject:
    case kDeleteProject:
        code = ioRequest.mCommand == kRenameProject ? RenameProject(ioRequest) : DeleteProject(ioRequest);
        outReplies.push_back(Status(mLastToken, 0, code));
        // A successful rename or delete is followed by a notification after its status.
        if (code == kCodeOK)
            outReplies.push_back(Frame(kNotification, tBytes{1, 0}));
        break;
    case kAckNak:
        AnswerStatus(ioRequest, outReplies);
        break;
    case kDataPacket:
        AnswerPacket(ioRequest, outReplies);
        break;
    case kEndOfFile:
        AnswerEndOfFile(ioRequest, outReplies);
        break;
    default:
        break;
    }
}

void CSimulatedCard::AnswerDirectory(stCardRequest& ioRequest, tReplies& outReplies)
{
    // Lists the bank, a project or a folder inside one; a path to a file or to nothing gets
    // kCodeNotFound.
    const uint8_t token = static_cast<uint8_t>(ioRequest.mToken);
    const stLocation location = Locate(ioRequest.mText);
    // FindProject is dereferenced only for a valid location naming an item, which implies the
    // project exists.
    const stCardItem* item = location.mValid && !location.mBank && !location.mItem.empty()
                                 ? mModel.FindProject(location.mProject)->Find(location.mItem)
                                 : nullptr;
    if (!location.mValid || (item && !item->mFolder)) {
        ioRequest.mProblem = "no such folder";
        outReplies.push_back(Status(token, 0, kCodeNotFound));
        return;
    }
    const std::string xml = Listing(location);
    uint8_t counter = 0;
    // Fragments of at most mFragmentSize bytes, unterminated, numbered 0 to 127 and then wrapping:
    // a 450-byte listing at size 200 goes as 200, 200 and 50 bytes numbered 0, 1, 2, then a
    // list-end reply.
    for (size_t at = 0; at < xml.size(); at += mFragmentSize) {
        tBytes body{token, counter};
        AppendText(body, xml.substr(at, mFragmentSize), false);
        outReplies.push_back(Frame(kFragmentReply, body));
        counter = static_cast<uint8_t>((counter + 1) & 0x7F);
    }
    outReplies.push_back(Frame(kListEndReply, tBytes{token}));
}

void CSimulatedCard::AnswerFile(stCardRequest& ioRequest, tReplies& outReplies)
{
    // Starts a download of a project (empty item) or one item; only the first packet is queued
    // here, and each acknowledgement draws the next.
    const uint8_t token = static_cast<uint8_t>(ioRequest.mToken);
    const stLocation location = Locate(ioRequest.mText);
    // The bank, an unknown path or a path marked missing gets kCodeNotFound; the missing set is
    // matched against the raw request text.
    if (!location.mValid || location.mBank || mMissing.count(ioRequest.mText) != 0) {
        ioRequest.mProblem = "no such file";
        outReplies.push_back(Status(token, 0, kCodeNotFound));
        return;
    }
    // A new file request ends the one before.
    mDownload = stDownload();
    mDownload.mActive = true;
    mDownload.mToken = token;
    // A valid location guarantees the project exists, so this dereference holds.
    const stCardProject& project = *mModel.FindProject(location.mProject);
    mDownload.mProject = location.mProject;
    mDownload.mItem = location.mItem;
    mDownload.mHeader = CSimulatedCardArchive::MemberHeader(ConsoleFolder(), project, location.mItem,
                                                            mConsole.GetConfig().mFoldersAsFiles);
    const stCardItem* item = location.mItem.empty() ? nullptr : project.Find(location.mItem);
    // The size is the archive header plus the item's data; a project or folder downloads as header
    // only.
    mDownload.mSize = mDownload.mHeader.size() + (item ? item->mData.size() : 0);
    outReplies.push_back(NextPacket());
}

tBytes CSimulatedCard::NextPacket()
{
    // Each call sends the next chunk of header then data, or the end-of-file frame once all is
    // sent. With a 100-byte header, 300 data bytes and packets of 256, packets carry 256 and 144
    // bytes and the third call ends the file.
    stDownload& d = mDownload;
    // The item is looked up at every packet, the card may have changed
    // meanwhile: a file that shrank ends early.
    const stCardProject* project = mModel.FindProject(d.mProject);
    const stCardItem* item = project && !d.mItem.empty() ? project->Find(d.mItem) : nullptr;
    const size_t dataSize = item ? item->mData.size() : 0;
    // The size only shrinks, so data added after the request is not sent.
    d.mSize = std::min(d.mSize, d.mHeader.size() + dataSize);
    tBytes frame;
    if (d.mSent < d.mSize) {
        const size_t length = std::min<size_t>(mPacketDataSize, d.mSize - d.mSent);
        tBytes chunk(length);
        for (size_t i = 0; i < length; ++i) {
            const size_t at = d.mSent + i;
            // item is present whenever at passes the header, since mSize falls to the header size
            // once the item is gone.
            chunk[i] = at < d.mHeader.size() ? d.mHeader[at] : item->mData[at - d.mHeader.size()];
        }
        tBytes packed(static_cast<size_t>(CMIDIUtils::BytesNeededToPack8BitData(static_cast<int>(length))));
        CMIDIUtils::Convert8BitTo7Bit(chunk.data(), packed.data(), static_cast<int>(length));
        tBytes body{d.mToken, d.mNext};
        AppendPacked(body, static_cast<uint32_t>(packed.size()));
        body.insert(body.end(), packed.begin(), packed.end());
        frame = Frame(kDataReply, body);
        d.mSent += length;
    } else {
        frame = Frame(kFileEndReply, tBytes{d.mToken, d.mNext});
        d.mEnded = true;
    }
    // mLast is the number an acknowledgement must name and mLastFrame what a resend request
    // repeats; the number wraps from 127 to 0.
    d.mLast = d.mNext;
    if (!mNumberedAlike)
        d.mNext = static_cast<uint8_t>((d.mNext + 1) & 0x7F);
    d.mLastFrame = frame;
    return frame;
}

void CSimulatedCard::AnswerStatus(const stCardRequest& inRequest, tReplies& outReplies)
{
    // The host's answer to a download packet: 0 acknowledges, 1 asks for the same frame again, any
    // other code aborts both transfers.
    const int code = inRequest.mValue;
    if (code == 0) {
        if (!mDownload.mActive || inRequest.mPacket != mDownload.mLast)
            return; // a late or repeated acknowledgement
        // An acknowledged end-of-file frame clears the download, so IsSendingFile turns false.
        if (mDownload.mEnded)
            mDownload = stDownload();
        else
            outReplies.push_back(NextPacket());
    } else if (code == 1) {
        // The resend repeats the stored frame byte for byte, its packet number included.
        if (mDownload.mActive)
            outReplies.push_back(mDownload.mLastFrame);
    } else {
        // Any other code ends the transfer under way; a file coming in is
        // thrown away.
        mDownload = stDownload();
        // The dropped stream is still kept in mUploads for tests to inspect.
        if (mUpload.mActive) {
            mUploads.push_back(mUpload.mStream);
            mUpload = stUpload();
        }
    }
}

void CSimulatedCard::AnswerPacket(stCardRequest& ioRequest, tReplies& outReplies)
{
    // Every branch answers with a status naming the token and packet: no matching send request or
    // a packet out of sequence gets kCodeUnexpected, and the expected packet is stored unless it
    // would exceed the free size.
    const uint8_t token = static_cast<uint8_t>(ioRequest.mToken);
    const uint8_t packet = static_cast<uint8_t>(ioRequest.mPacket);
    stUpload& u = mUpload;
    uint8_t code = kCodeOK;
    if (!u.mActive || token != u.mToken) {
        ioRequest.mProblem = "no file send request for this token";
        code = kCodeUnexpected;
    } else if (packet == u.mExpected && u.mStream.size() + ioRequest.mData.size() > mModel.mFreeSize) {
        // The card is full: what came is thrown away.
        ioRequest.mProblem = "card full";
        // The whole upload ends here, so later packets of it meet no active upload.
        code = kCodeMediaFull;
        mUploads.push_back(u.mStream);
        u = stUpload();
    } else if (packet == u.mExpected) {
        u.mStream.insert(u.mStream.end(), ioRequest.mData.begin(), ioRequest.mData.end());
        u.mExpected = static_cast<uint8_t>((u.mExpected + 1) & 0x7F);
        u.mAny = true;
    } else if (u.mAny && packet == ((u.mExpected + 0x7F) & 0x7F)) {
        ioRequest.mProblem = "repeated packet, not stored again";
    } else {
        ioRequest.mProblem = "packet " + std::to_string(packet) + " where " + std::to_string(u.mExpected) + " was due";
        code = kCodeUnexpected;
    }
    outReplies.push_back(Status(token, packet, code));
}

void CSimulatedCard::AnswerEndOfFile(stCardRequest& ioRequest, tReplies& outReplies)
{
    const uint8_t token = static_cast<uint8_t>(ioRequest.mToken);
    const uint8_t packet = static_cast<uint8_t>(ioRequest.mPacket);
    // The end of file must carry the next expected packet number and the upload's token; it closes
    // the upload, records the stream in mUploads whatever the outcome, then stores its contents
    // into the model.
    if (!mUpload.mActive || token != mUpload.mToken || packet != mUpload.mExpected) {
        ioRequest.mProblem = mUpload.mActive ? "end of file out of order" : "no file send request for this token";
        outReplies.push_back(Status(token, packet, kCodeUnexpected));
        return;
    }
    const tBytes stream = mUpload.mStream;
    mUploads.push_back(stream);
    mUpload = stUpload();
    bool added = false;
    const uint8_t code = StoreUpload(stream, added, ioRequest.mProblem);
    outReplies.push_back(Status(token, packet, code));
    // After the status: the host takes the notice as the end of a project.
    if (code == kCodeOK && added)
        outReplies.push_back(Frame(kNotification, tBytes{1, 0}));
}

uint8_t CSimulatedCard::StoreUpload(const tBytes& inStream, bool& outProjectAdded, std::string& outProblem)
{
    // Parses the stream into archive members; each member path must be the prefixed console
    // folder, a seven-character bank folder and a project name, optionally followed by an item
    // path.
    std::vector<CSimulatedCardArchive::stMember> members;
    if (!CSimulatedCardArchive::Parse(inStream, members, outProblem))
        return kCodeMalformed;
    if (members.empty()) {
        outProblem = "no member";
        return kCodeMalformed;
    }

    // Written to a copy, so that a refused stream leaves the card as it was.
    CSimulatedCardModel card = mModel;
    outProjectAdded = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const CSimulatedCardArchive::stMember& member = members[i];
        const std::vector<std::string> parts = SplitPath(member.mPath);
        if (parts.size() < 3 || parts[0].compare(0, 10, "KORVID_KX-") != 0 || parts[1].size() != 7 ||
            parts[1].compare(0, 4, "bank") != 0) {
            outProblem = "member outside a project: " + member.mPath;
            return kCodeMalformed;
        }
        const std::string& name = parts[2];
        const std::string item = JoinPath(parts.begin() + 3, parts.end());
        const stCardDate date = stCardDate::FromEpoch(member.mTime);
        // Only a folder member that comes first and names a project alone creates the project;
        // later members can add to it, since they look it up in the same copy.
        if (i == 0 && item.empty() && member.mFolder) {
            // A whole project: it replaces one of the same name.
            card.AddProject(name, date);
            outProjectAdded = true;
            continue;
        }
        stCardProject* project = card.FindProject(name);
        if (!project) {
            outProblem = "no project for " + member.mPath;
            return kCodeNotFound;
        }
        // A later member naming only an existing project adds nothing.
        if (item.empty())
            continue;
        if (member.mFolder)
            project->AddFolder(item, date);
        else
            project->AddFile(item, member.mData, date);
    }
    // The model changes only here, after every member was accepted.
    mModel = card;
    return kCodeOK;
}

uint8_t CSimulatedCard::DeleteProject(stCardRequest& ioRequest)
{
    // The name must match exactly; a protected or current project is refused with kCodeFailed.
    const stCardProject* project = mModel.FindProject(ioRequest.mText);
    if (!project) {
        ioRequest.mProblem = "no such project";
        return kCodeNotFound;
    }
    if (project->mProtected || project->mName == mModel.mCurrentProject) {
        ioRequest.mProblem = project->mProtected ? "protected" : "the current project";
        return kCodeFailed;
    }
    mModel.RemoveProject(ioRequest.mText);
    return kCodeOK;
}

uint8_t CSimulatedCard::RenameProject(stCardRequest& ioRequest)
{
    // Checks run in order: unknown source, then invalid target, then protected or taken. Renaming
    // to the same name succeeds and changes nothing, and the current project follows the rename.
    const std::string& from = ioRequest.mText;
    const std::string& to = ioRequest.mText2;
    stCardProject* project = mModel.FindProject(from);
    if (!project) {
        ioRequest.mProblem = "no such project";
        return kCodeNotFound;
    }
    if (!IsValidName(to)) {
        ioRequest.mProblem = "invalid name";
        return kCodeMalformed;
    }
    if (project->mProtected || (to != from && mModel.FindProject(to))) {
        ioRequest.mProblem = project->mProtected ? "protected" : "name taken";
        return kCodeFailed;
    }
    project->mName = to;
    if (mModel.mCurrentProject == from)
        mModel.mCurrentProject = to;
    return kCodeOK;
}

std::string CSimulatedCard::Listing(const stLocation& inLocation) const
{
    // No escaping: the host's parser reads texts as they stand.
    const std::string console = "/" + ConsoleFolder();
    const std::string bank = console + "/" + CSimulatedCardArchive::kBankFolder;
    std::string xml = "<dirlist>";
    const auto head = [&xml](const std::string& inDir, const std::string& inName, const stCardDate& inDate) {
        xml += "<dir>" + inDir + "</dir><name>" + inName + "</name><date>" + inDate.ListingText() +
               "</date><size>0</size>";
    };
    if (inLocation.mBank) {
        head(console, CSimulatedCardArchive::kBankFolder, stCardDate());
        for (const stCardProject& project : mModel.mProjects)
            XmlEntry(xml, "directory", project.mName, project.mDate, 0);
    } else {
        const stCardProject& project = *mModel.FindProject(inLocation.mProject);
        if (inLocation.mItem.empty()) {
            head(bank, project.mName, project.mDate);
        } else {
            const stCardItem& folder = *project.Find(inLocation.mItem);
            const std::string parent = folder.Parent();
            head(bank + "/" + project.mName + (parent.empty() ? "" : "/" + parent), folder.Name(), folder.mDate);
        }
        // Files report their data size, folders 0.
        for (const stCardItem* item : project.Children(inLocation.mItem))
            XmlEntry(xml, item->mFolder ? "directory" : "file", item->Name(), item->mDate,
                     item->mFolder ? 0 : item->mData.size());
    }
    return xml + "</dirlist>";
}

CSimulatedCard::stLocation CSimulatedCard::Locate(const std::string& inCardPath) const
{
    // The path must start with the console folder and then the bank folder; two parts mean the
    // bank, three a project, more an item path within it. Without a card or with an unknown
    // project or item, mValid is false though mProject and mItem are still filled.
    stLocation location;
    const std::vector<std::string> parts = SplitPath(inCardPath);
    if (!mModel.mPresent || parts.size() < 2 || parts[0] != ConsoleFolder() ||
        parts[1] != CSimulatedCardArchive::kBankFolder)
        return location;
    if (parts.size() == 2) {
        location.mValid = location.mBank = true;
        return location;
    }
    const stCardProject* project = mModel.FindProject(parts[2]);
    location.mProject = parts[2];
    location.mItem = JoinPath(parts.begin() + 3, parts.end());
    location.mValid = project && (location.mItem.empty() || project->Find(location.mItem));
    return location;
}

tBytes CSimulatedCard::Frame(uint8_t inLetter, const tBytes& inBody) const
{
    return StorageFrame(inLetter, inBody, mConsole.GetConfig().mDeviceByte);
}

tBytes CSimulatedCard::Status(uint8_t inToken, uint8_t inPacket, uint8_t inCode) const
{
    return Frame(kStatusReply, tBytes{inToken, inPacket, inCode});
}

bool CSimulatedCard::TakeFailure(uint8_t inCommand, uint8_t& outCode)
{
    int code = 0;
    if (!TakeCounted(mFailures, inCommand, code))
        return false;
    // Consumes one use of the command's failure knob and returns its code.
    outCode = static_cast<uint8_t>(code);
    return true;
}

void CSimulatedCard::Pause(int inMilliseconds) const
{
    // In short steps, so that a console being taken down is not held up.
    const std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
    // Stops early once the console disconnects; checked every 2 ms, so the wait can overrun its
    // end by one step.
    while (std::chrono::steady_clock::now() < end && mConsole.IsConnected())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace NKDATest
