/*
 * Carries one memo file to or from the console over the card protocol; each CProjectManagerData
 * record supplies the token, status, transfer file and packet counter. A read requests the file
 * and appends each unpacked data packet to the local file until the end packet. It then checks
 * that the byte count matches the size in the header of the first block. A write first deletes the
 * card's copy, asks to send, and answers each OK status with the next packet of the file, then an
 * end packet. Each step rearms the reply deadline. finish closes the file, sets the record idle
 * and emits commandFinished with the id, flagging any result other than Done.
 */
#include "ProjectMemoTransfer.h"

#include "CardServices.h"
#include "KOBHeader.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "MIDIUtils.h"
#include "ProjectManager.h"
#include "ProjectManagerData.h"

#include <algorithm>

using namespace NKXProtocol;

using NCardServices::Communicator;

namespace {

std::string ToCard(const QString& inText)
{
    // Card paths go to the console as Latin-1 bytes.
    const QByteArray bytes = inText.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool IsMemoStatus(tProjMgrStatus inStatus)
{
    // The memo statuses form one range from ReceiveFile to SendFileEnd, the same range SetStatus
    // tests before it interrupts a memo.
    return inStatus >= kProjMgrStatus_ReceiveFile && inStatus <= kProjMgrStatus_SendFileEnd;
}

} // namespace

CProjectMemoTransfer::CProjectMemoTransfer()
    : mRunning(false)
    , mReading(false)
    , mId(-1)
    , mResult(kResult_Done)
    , mConsoleCode(-1)
    , mBytesWritten(0)
    , mAnyAcknowledged(false)
    , mOldFile(kOldFile_Kept)
    , mResends(0)
{
}

bool CProjectMemoTransfer::StartRead(CProjectManagerData& ioRecord, int inId, const QString& inCardPath,
                                     const QString& inLocalFile)
{
    const tToken token = ioRecord.mToken;
    // The file is only closed and renamed here; it is opened and emptied at the first packet or at
    // the end.
    ioRecord.mTransferFile.close();
    ioRecord.mTransferFile.setFileName(inLocalFile);
    // If the request fails, nothing below runs and the transfer stays as it was.
    if (Communicator().RequestFile(token, ToCard(inCardPath)) != 0)
        return false;
    mRunning = true;
    mReading = true;
    mId = inId;
    mResult = kResult_Running;
    mConsoleCode = -1;
    mBytesWritten = 0;
    // The first block of received data collects here for the size check at the end.
    mHeaderBlock.clear();
    mOldFile = kOldFile_Kept;
    mResends = 0;
    ioRecord.SetStatus(kProjMgrStatus_ReceiveFile);
    ioRecord.mDeadlineWatched = true;
    // The first reply must arrive within kReplyDeadlineMs.
    CProjectManager::Instance().StartTimer(token, kReplyDeadlineMs);
    return true;
}

bool CProjectMemoTransfer::StartWrite(CProjectManagerData& ioRecord, int inId, const QString& inCardPath,
                                      const QString& inLocalFile)
{
    const tToken token = ioRecord.mToken;
    ioRecord.mTransferFile.close();
    ioRecord.mTransferFile.setFileName(inLocalFile);
    // The old memo goes first.
    if (Communicator().RequestDeleteFile(token, ToCard(inCardPath), true, false) != 0)
        return false;
    mRunning = true;
    mReading = false;
    mId = inId;
    mResult = kResult_Running;
    mConsoleCode = -1;
    mAnyAcknowledged = false;
    // Until the delete is answered, it is unknown whether the old memo is gone.
    mOldFile = kOldFile_MaybeDeleted;
    mResends = 0;
    ioRecord.SetStatus(kProjMgrStatus_DeleteBeforeSend);
    ioRecord.mDeadlineWatched = true;
    CProjectManager::Instance().StartTimer(token, kReplyDeadlineMs);
    return true;
}

void CProjectMemoTransfer::ProcessFilePacket(CProjectManagerData& ioRecord, unsigned inLength,
                                             const unsigned char* inBytes)
{
    // Byte 6 carries the request token and byte 7 the packet number, so shorter frames are dropped
    // unread.
    if (!mRunning || ioRecord.mStatus != kProjMgrStatus_ReceiveFile || inLength < 10)
        return;
    const tToken token = ioRecord.mToken;
    // A frame answering another request's token is ignored.
    if (inBytes[6] != Communicator().GetStorageReqToken(token))
        return;
    const uint8_t packet = inBytes[7];
    const uint32_t packed = inLength >= 15 ? CMIDIUtils::UnpackUint32(inBytes + 8) : 0;
    // A frame has 13 bytes before its packed data and 2 after, so 100 packed bytes need a 115-byte
    // frame; any other length or an oversized count is treated as damaged.
    if (inLength < 15 || inLength != packed + 15 || packed > kMaxPackedBytes) {
        // Asked for again a few times; the deadline armed by the last whole
        // packet ends the wait.
        if (mResends < kMaxResends) {
            ++mResends;
            Communicator().SendAckNak(token, packet, kCodeNak, "short packet");
        }
        return;
    }
    // A whole packet gives the next damaged one a fresh resend budget.
    mResends = 0;
    // Numbers are echoed, never compared: the console owns them, and one
    // that numbers its packets alike sends new data under an old number. A
    // read asks for no packet again once it is written, so every packet is
    // data; one that arrives twice makes the file outgrow its header, which
    // the end finds.

    QFile& file = ioRecord.mTransferFile;
    // Opened at the first packet and emptied, so that nothing of an earlier
    // file stays behind a shorter one.
    if (!file.isOpen() && !file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        Communicator().SendAckNak(token, packet, kCodeWriteFailed, "Can't write data");
        finish(ioRecord, kResult_LocalFile);
        return;
    }
    // Unpacking 7-bit data never yields more bytes than it reads, so this buffer holds any packet
    // that passed the size check.
    uint8_t data[kMaxPackedBytes];
    int length = 0;
    if (packed > 0) {
        length =
            CMIDIUtils::Convert7BitTo8Bit(inBytes + 13, data, static_cast<int>(packed), static_cast<int>(sizeof(data)));
        // A conversion error counts as an empty packet, which is still acknowledged.
        if (length < 0)
            length = 0;
    }
    if (length > 0 && file.write(reinterpret_cast<const char*>(data), length) != length) {
        Communicator().SendAckNak(token, packet, kCodeWriteFailed, "Can't write data");
        finish(ioRecord, kResult_LocalFile);
        return;
    }
    // Only the first kBlockSize bytes are kept, across as many packets as they take.
    if (mHeaderBlock.size() < static_cast<int>(CKOBHeader::kBlockSize))
        mHeaderBlock.append(reinterpret_cast<const char*>(data),
                            std::min<qsizetype>(length, CKOBHeader::kBlockSize - mHeaderBlock.size()));
    mBytesWritten += length;
    Communicator().SendAckNak(token, packet, kCodeOK, "no error");
    // Each accepted packet rearms the deadline for the next one.
    CProjectManager::Instance().StartTimer(token, kReplyDeadlineMs);
}

bool CProjectMemoTransfer::HasHeaderSize() const
{
    // True only when a whole header block arrived, the header is legal, and exactly one block plus
    // its stated size was written. For example, a header stating 300 bytes with block size B needs
    // B+300 bytes.
    if (mHeaderBlock.size() != static_cast<int>(CKOBHeader::kBlockSize))
        return false;
    const CKOBHeader header(reinterpret_cast<const unsigned char*>(mHeaderBlock.constData()));
    return header.IsLegal() && mBytesWritten == static_cast<qint64>(CKOBHeader::kBlockSize) + header.GetFileSize();
}

void CProjectMemoTransfer::ProcessFileEnd(CProjectManagerData& ioRecord, unsigned inLength,
                                          const unsigned char* inBytes)
{
    if (!mRunning || ioRecord.mStatus != kProjMgrStatus_ReceiveFile || inLength < 10)
        return;
    QFile& file = ioRecord.mTransferFile;
    // A file without data still leaves no earlier contents behind.
    bool written = file.isOpen() || file.open(QIODevice::ReadWrite | QIODevice::Truncate);
    written = written && file.flush();
    // The end is acknowledged before the result is decided, whatever that result is.
    Communicator().SendAckNak(ioRecord.mToken, inBytes[7], kCodeOK, "no error");
    if (!written)
        finish(ioRecord, kResult_LocalFile);
    else
        // A memo cut short (or grown by a repeat) must never pass for the
        // card's: saving it would replace the real one.
        finish(ioRecord, HasHeaderSize() ? kResult_Done : kResult_SizeMismatch);
}

void CProjectMemoTransfer::ProcessSendFileAck(CProjectManagerData& ioRecord, unsigned inLength,
                                              const unsigned char* inBytes)
{
    if (!mRunning || ioRecord.mStatus != kProjMgrStatus_SendFile || inLength < 9)
        return;
    const tToken token = ioRecord.mToken;
    if (inBytes[6] != Communicator().GetStorageReqToken(token))
        return;
    QFile& file = ioRecord.mTransferFile;
    if (file.isOpen())
        return; // a repeated answer: the packets are under way
    if (!file.open(QIODevice::ReadOnly)) {
        Communicator().SendAckNak(token, 0, kCodeCancelled, "Abort");
        finish(ioRecord, kResult_LocalFile);
        return;
    }
    // Packet numbering starts again at zero for each file.
    ioRecord.mPacketCounter = 0;
    sendNextPacket(ioRecord);
}

void CProjectMemoTransfer::sendNextPacket(CProjectManagerData& ioRecord)
{
    const tToken token = ioRecord.mToken;
    QFile& file = ioRecord.mTransferFile;
    char data[kPacketDataSize];
    // A read of zero bytes means the file is used up. The end packet then goes out under the
    // current number, and the status moves to SendFileEnd.
    const qint64 length = file.read(data, kPacketDataSize);
    if (length < 0) {
        Communicator().SendAckNak(token, ioRecord.mPacketCounter, kCodeCancelled, "Abort");
        finish(ioRecord, kResult_LocalFile);
        return;
    }
    if (length > 0) {
        // Sized for the growth of 7-bit packing, one byte for each seven, plus two.
        uint8_t packed[kPacketDataSize * 8 / 7 + 2];
        const int packedLength =
            CMIDIUtils::Convert8BitTo7Bit(reinterpret_cast<const uint8_t*>(data), packed, static_cast<int>(length));
        Communicator().SendFilePacket(token, packed, static_cast<uint32_t>(packedLength), ioRecord.mPacketCounter);
    } else {
        Communicator().SendEoFilePacket(token, ioRecord.mPacketCounter);
        ioRecord.SetStatus(kProjMgrStatus_SendFileEnd);
    }
    // Each new frame gets a fresh resend budget.
    mResends = 0;
    CProjectManager::Instance().StartTimer(token, kReplyDeadlineMs);
}

void CProjectMemoTransfer::ProcessStatus(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes)
{
    if (!mRunning || inLength < 11)
        return;
    const tToken token = ioRecord.mToken;
    // Byte 7 is the packet being answered and byte 8 the status code.
    const uint8_t packet = inBytes[7];
    const uint8_t code = inBytes[8];
    switch (ioRecord.mStatus) {
    case kProjMgrStatus_ReceiveFile:
        // Codes below kCodeFileNotFound leave the read running; not-found and higher codes end it.
        if (code == kCodeFileNotFound)
            finish(ioRecord, kResult_NotFound);
        else if (code > kCodeFileNotFound)
            finish(ioRecord, kResult_ConsoleError, code); // no file will come
        break;
    case kProjMgrStatus_DeleteBeforeSend:
        // Whatever the code: a memo that was not there needs no deleting.
        mOldFile = code == kCodeOK || code == kCodeFileNotFound ? kOldFile_Deleted : kOldFile_MaybeDeleted;
        // The send request goes out whatever the delete's answer was.
        ioRecord.SetStatus(kProjMgrStatus_SendFile);
        Communicator().SendFileRequest(token);
        CProjectManager::Instance().StartTimer(token, kReplyDeadlineMs);
        break;
    case kProjMgrStatus_SendFile:
    case kProjMgrStatus_SendFileEnd:
        if (code == kCodeOK) {
            // Before the first packet there is nothing to acknowledge: a
            // repeat of the delete's answer.
            if (ioRecord.mStatus == kProjMgrStatus_SendFile && !ioRecord.mTransferFile.isOpen())
                break;
            // Example: after 0x7F is acknowledged the counter wraps to 0, and a late second
            // acknowledgement of 0x7F matches previous, (0+0x7F)&0x7F = 0x7F, so it is skipped
            // rather than failing the order. At SendFileEnd every mismatched number is skipped.
            if (packet != ioRecord.mPacketCounter) {
                const uint8_t previous = static_cast<uint8_t>((ioRecord.mPacketCounter + 0x7F) & 0x7F);
                if (ioRecord.mStatus == kProjMgrStatus_SendFileEnd || (mAnyAcknowledged && packet == previous))
                    break; // a repeat of the acknowledgement of the packet before
                Communicator().SendAckNak(token, ioRecord.mPacketCounter, kCodeUnexpected, "Packet num unmatched");
                finish(ioRecord, kResult_PacketOrder);
            } else if (ioRecord.mStatus == kProjMgrStatus_SendFileEnd) {
                finish(ioRecord, kResult_Done);
            } else {
                // A repeat of the previous number is accepted only after one packet has been
                // confirmed; before that, previous would name a packet never sent.
                mAnyAcknowledged = true;
                ioRecord.mPacketCounter = static_cast<uint8_t>((ioRecord.mPacketCounter + 1) & 0x7F);
                sendNextPacket(ioRecord);
            }
        } else if (code == kCodeNak) {
            // Sent again a few times; the deadline armed with the frame ends
            // the wait.
            if (mResends < kMaxResends) {
                ++mResends;
                Communicator().OutputPrevBuf(token);
            }
        } else if (code == kCodeBusy) {
            // A busy console gets the longer kBusyDeadlineMs, and nothing is sent again.
            CProjectManager::Instance().StartTimer(token, kBusyDeadlineMs);
        } else {
            // Any other code ends the write and keeps the console's code for the message.
            finish(ioRecord, kResult_ConsoleError, code);
        }
        break;
    default:
        break;
    }
}

void CProjectMemoTransfer::DeadlineExpired(CProjectManagerData& ioRecord)
{
    // A deadline that arrives while the record holds no memo status belongs to other work and is
    // left alone.
    if (!mRunning || !IsMemoStatus(ioRecord.mStatus))
        return;
    // The console hears of the timeout before the result becomes NoAnswer.
    Communicator().SendAckNak(ioRecord.mToken, 0, kCodeTimeout, "Timeout");
    finish(ioRecord, kResult_NoAnswer);
}

// Unlike finish, this tells the console nothing and leaves the record's status alone: it runs from
// SetStatus while another status is being set.
void CProjectMemoTransfer::Interrupted(CProjectManagerData& ioRecord)
{
    if (!mRunning)
        return;
    mRunning = false;
    ioRecord.mTransferFile.close();
    mResult = kResult_Interrupted;
    emit CProjectManager::Instance().commandFinished(mId, true);
}

void CProjectMemoTransfer::Abort(CProjectManagerData& ioRecord)
{
    if (!mRunning)
        return;
    // The console is told of the cancel before the result becomes Cancelled.
    Communicator().SendAckNak(ioRecord.mToken, 0, kCodeCancelled, "Abort");
    finish(ioRecord, kResult_Cancelled);
}

void CProjectMemoTransfer::finish(CProjectManagerData& ioRecord, tResult inResult, int inConsoleCode)
{
    // mRunning is cleared before SetIdle, so the status change no longer finds this transfer
    // running. The signal goes out last and flags an error for any result but Done.
    mRunning = false;
    ioRecord.mTransferFile.close();
    mResult = inResult;
    mConsoleCode = inConsoleCode;
    ioRecord.SetIdle();
    emit CProjectManager::Instance().commandFinished(mId, inResult != kResult_Done);
}
