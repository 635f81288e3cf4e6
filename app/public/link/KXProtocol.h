#pragma once

#include <cstddef>
#include <cstdint>

// The console protocol's bytes, named once. The console simulator in the
// tests keeps its own table on purpose, so that it stays an independent check.
namespace NKXProtocol {

// System-exclusive envelope: F0 7D dev group sub-group/command ... cs F7.
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kManufacturer = 0x7D;
// The device byte the host sends, and that every console answers to.
constexpr uint8_t kHostDevice = 0x7F;

// Groups and sub-groups.
constexpr uint8_t kGroupSystem = 0x20;  // version information, firmware download
constexpr uint8_t kGroupStorage = 0x21; // card storage and miscellaneous messages
constexpr uint8_t kSubGroupStorage = 0x00;
constexpr uint8_t kSubGroupMisc = 0x01;

// Group 20 commands.
constexpr uint8_t kCmdVersionRequest = 0x00;
constexpr uint8_t kCmdVersionReply = 0x01;

// Miscellaneous commands (group 21, sub-group 01).
constexpr uint8_t kCmdMeterControl = 0x19;

// Card storage requests (group 21, sub-group 00).
enum : uint8_t {
    kCmdCFInfo = 0x02,
    kCmdNumOfProject = 0x03,
    kCmdProjectEntry = 0x04,
    kCmdCurrentProject = 0x05,
    kCmdDirectory = 0x10,
    kCmdFile = 0x11,
    kCmdSendFile = 0x12,
    kCmdDeleteFile = 0x13,
    kCmdExclusiveAccess = 0x14,
    kCmdRenameProject = 0x15,
    kCmdDeleteProject = 0x16,
    kCmdAckNak = 0x53,
    kCmdFilePacket = 0x54,
    kCmdEoFilePacket = 0x55
};
// Stands after the request token in every file request.
constexpr uint8_t kFileRequestMark = 0x41;
// Longest text field of a storage request.
constexpr size_t kMaxTextLength = 255;
// F0 7D dev 21 00 cmd ... checksum F7.
constexpr size_t kStorageFrameOverhead = 8;

// Card storage replies: F0 7D dev 21 00 letter ... checksum F7.
constexpr unsigned kReplyEnvelopeLength = 8;
constexpr unsigned kReplyLetterIndex = 5;
enum : uint8_t {
    kReplyNotification = 'A',
    kReplyCFInfo = 'B',
    kReplyNumOfProject = 'C',
    kReplyProjectEntry = 'D',
    kReplyCurrentProject = 'E',
    kReplyLockCount = 'O',
    kReplyDirectory = 'P',
    kReplyDirectoryEnd = 'Q',
    kReplySendFileAck = 'R',
    kReplyStatus = 'S',
    kReplyFilePacket = 'T',
    kReplyFileEnd = 'U'
};

// Notification kinds (byte 6 of 'A') and the details of a denial (byte 7).
enum : uint8_t {
    kCFNotify_CardChanged = 0,
    kCFNotify_ListChanged = 1,
    kCFNotify_ListChanged2 = 2,
    kCFNotify_ListChanged3 = 3,
    kCFNotify_RequestDenied = 4
};
enum : uint8_t { kDenied_Locked = 0, kDenied_Cancelled = 1 };

// Status codes of the card storage interface.
enum : uint8_t {
    kCodeOK = 0,
    kCodeNak = 1,
    kCodeBusy = 2,
    kCodeFileNotFound = 3,
    kCodeUnexpected = 4,
    kCodeWriteFailed = 5,
    kCodeCannotResend = 6,
    kCodeGeneralError = 7,
    kCodeTimeout = 8,
    kCodeMalformed = 9,
    kCodeOutOfMemory = 10,
    kCodeCancelled = 11,
    kCodeFailed = 12,
    kCodeGameOver = 127
};

// Exclusive-access modes.
enum : uint8_t { kAccessRelease = 0, kAccessTake = 1, kAccessReleaseAfterChange = 2 };

// --- Screen shot (MIDI File Dump, universal non-real-time) and the clock ---

// F0 7E dev 07 sub ...: the File Dump messages.
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kFileDump = 0x07;
constexpr uint8_t kFileDumpHeader = 0x01;
constexpr uint8_t kFileDumpDataPacket = 0x02;
constexpr uint8_t kFileDumpRequest = 0x03;
constexpr uint8_t kEndOfFile = 0x7B;
constexpr uint8_t kFileDumpCancel = 0x7D;
// F0 7E 7F 07 03 7F "BIN " "lcd0" F7: the console's display file.
constexpr uint8_t kScreenShotRequest[] = {0xF0, 0x7E, 0x7F, 0x07, 0x03, 0x7F, 'B', 'I',
                                          'N',  ' ',  'l',  'c',  'd',  '0',  0xF7};
constexpr const char* kScreenShotFileName = "lcd0";

// Miscellaneous commands (group 21, sub-group 01) of the clock and diagnostics.
constexpr uint8_t kMiscSetDateTime = 0x00;
constexpr uint8_t kMiscSetUniqueId = 0x04;
constexpr uint8_t kMiscTimeRequest = 0x05;
constexpr uint8_t kMiscDiagnostics = 0x30;
constexpr uint8_t kMiscDiagnosticsEcho = 0x31;
// ---------------------------------------------------------------------------
// What the status codes mean, and the card services' shared texts.

// The meaning of an error code as the transfers' error ends show it, after
// "Backup error: " or "Restore error: "; null for 0, 2, 4 and the codes
// without a meaning of their own.
inline const char* StatusCodeText(uint8_t inCode)
{
    switch (inCode) {
    case kCodeNak:
        return "NAK from mixer";
    case kCodeFileNotFound:
        return "File not found";
    case kCodeWriteFailed:
        return "Media full!";
    case kCodeCannotResend:
        return "Can not resend";
    case kCodeGeneralError:
        return "General error";
    case kCodeTimeout:
        return "RCV timeout";
    case kCodeMalformed:
        return "malformed message";
    case kCodeOutOfMemory:
        return "Out of memory";
    case kCodeCancelled:
        return "Cancelled";
    case kCodeFailed:
        return "Failed";
    case kCodeGameOver:
        return "Game over!!";
    default:
        return nullptr;
    }
}

// Shown when the user or the console cancels a card transfer.
constexpr const char* kCanceledText = "Canceled Project Backup";

} // namespace NKXProtocol

// ---- Timecode and transport -------------------------------------------
namespace NKXProtocol {
// Miscellaneous commands (group 21, sub-group 01) of the transport.
constexpr uint8_t kMiscTransportCommand = 0x1A; // host to console: one command byte
constexpr uint8_t kMiscTransportStatus = 0x1B;  // console to host: one status byte
// F0 7D dev 21 01 cmd value cs F7, both ways.
constexpr unsigned kTransportFrameLength = 9;
constexpr unsigned kTransportValueIndex = 6;
// The command byte of a transport command frame.
enum tTransportCommand : uint8_t {
    kTransportRewind = 0x20,
    kTransportFF = 0x21,
    kTransportStop = 0x22,
    kTransportPlay = 0x23,
    kTransportRecord = 0x24,
    kTransportRTZ = 0x68,
    kTransportStatusRequest = 0x1F
};
// Bits of the transport status byte.
enum : uint8_t {
    kTransportBitRecord = 0x01,
    kTransportBitPlay = 0x02,
    kTransportBitStop = 0x04,
    kTransportBitFF = 0x08,
    kTransportBitRewind = 0x10
};
// MIDI timecode: the quarter-frame status and the full-frame message
// F0 7F 7F 01 01 hr mn sc fr F7 (universal real time, all devices).
constexpr uint8_t kMTCQuarterFrame = 0xF1;
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kAllDevices = 0x7F;
constexpr uint8_t kSubIdTimecode = 0x01;
constexpr uint8_t kTimecodeFullMessage = 0x01;
constexpr unsigned kMTCFullFrameLength = 10;
} // namespace NKXProtocol
