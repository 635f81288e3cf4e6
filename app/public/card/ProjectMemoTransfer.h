#pragma once

#include "ConnectionManager.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class CProjectManagerData;

// One console's memo transfer: a card file copied into a local file (status
// 7), or a local file written over a card file (statuses 8 to 10). It lives
// in the console's project-manager record and works on the record's status,
// local file and packet number, under the project manager's lock. Every
// transfer that starts ends once with commandFinished: done, the file not
// on the card, an error from the console or the local file, or a console
// that stopped answering.
class CProjectMemoTransfer
{
public:
    enum : unsigned {
        // How long each step waits for the console before the transfer ends
        // with an error; a console that reports itself busy gets longer.
        kReplyDeadlineMs = 2000,
        kBusyDeadlineMs = 5000,
        // Local bytes per data packet (293 packed).
        kPacketDataSize = 256,
        // Packed bytes a data packet from the console may carry.
        kMaxPackedBytes = 512
    };

    // How the last transfer ended.
    enum tResult : int {
        kResult_Running = 0,
        kResult_Done,
        kResult_NotFound,     // read: no such file on the card
        kResult_NoAnswer,     // the console stopped answering
        kResult_ConsoleError, // the console reported an error code
        kResult_LocalFile,    // the local file could not be written or read
        kResult_PacketOrder,  // write: the console acknowledged another packet
        kResult_Interrupted,  // another operation took over the console
        kResult_SizeMismatch, // read: the file's size is not the one its header gives
        kResult_Cancelled     // ended by this side (quitting)
    };

    // Write: what became of the card's file, which is deleted first.
    enum tOldFile : int {
        kOldFile_Kept,         // nothing was asked to delete it
        kOldFile_MaybeDeleted, // its delete was asked for, not answered
        kOldFile_Deleted       // the card holds it no more
    };
    // NAKs answered by sending a frame again, per frame: a NAK never
    // extends a deadline, so a console that refuses every packet ends the
    // transfer with it.
    enum : int { kMaxResends = 5 };

    CProjectMemoTransfer();

    // Start a transfer with that id on the idle record: the first request
    // goes out. False, with nothing started, when the request cannot be
    // sent (a card path over 255 bytes or with a byte outside 1..127).
    bool StartRead(CProjectManagerData& ioRecord, int inId, const QString& inCardPath, const QString& inLocalFile);
    bool StartWrite(CProjectManagerData& ioRecord, int inId, const QString& inCardPath, const QString& inLocalFile);

    // The console's replies while the record is in statuses 7 to 10
    // (event-queue thread): 'T', 'U', 'R' and 'S'.
    void ProcessFilePacket(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes);
    void ProcessFileEnd(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes);
    void ProcessSendFileAck(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes);
    void ProcessStatus(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes);
    // The record's deadline passed.
    void DeadlineExpired(CProjectManagerData& ioRecord);
    // The record's status is being changed away from the transfer by
    // another operation: the transfer ends with an error.
    void Interrupted(CProjectManagerData& ioRecord);
    // Ends a running transfer as an error and tells the console (code 11),
    // so that it stops sending or waiting for the rest.
    void Abort(CProjectManagerData& ioRecord);

    bool IsRunning() const { return mRunning; }
    int GetId() const { return mId; }
    tResult GetResult() const { return mResult; }
    // The console's code with kResult_ConsoleError.
    int GetConsoleCode() const { return mConsoleCode; }
    tOldFile GetOldFile() const { return mOldFile; }

private:
    void sendNextPacket(CProjectManagerData& ioRecord);
    // Read: the bytes written are a member header and the size it gives.
    bool HasHeaderSize() const;
    // Ends the transfer: the local file closed, the record idle, then
    // commandFinished(id, error).
    void finish(CProjectManagerData& ioRecord, tResult inResult, int inConsoleCode = -1);

    bool mRunning;
    bool mReading;
    int mId;
    tResult mResult;
    int mConsoleCode;
    // Read: the bytes written to the local file, and the first of them (the
    // member header, which gives the size the file must end with).
    qint64 mBytesWritten;
    QByteArray mHeaderBlock;
    // Write: a data packet has been acknowledged, so that a repeat of that
    // acknowledgement can be told from an acknowledgement of another packet.
    bool mAnyAcknowledged;
    tOldFile mOldFile;
    // NAKs sent or answered since the last frame that moved the transfer on.
    int mResends;
};
