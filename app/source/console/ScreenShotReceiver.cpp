/*
 * Asks one console for a screen shot over MIDI system exclusive, receives it as a file dump (a
 * header, numbered data packets and an end-of-file message), turns every received bit into a black
 * or white pixel and saves the picture as PNG. TakeScreenShot starts a shot under mLock, turns the
 * console's metering off and sends the request. Incoming messages and ticks arrive through
 * EventReceived on the event queue and take the same lock. Every end of a shot, whether success,
 * error, cancel or user abort, goes through finish, which marks the receiver idle, records why it
 * ended and turns metering back on.
 */
#include "ScreenShotReceiver.h"

#include "EventManager.h"
#include "EventTypes.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "MIDIEventConsumer.h"
#include "MIDIUtils.h"
#include "MidiManager.h"
#include "MidiProducer.h"
#include "ProgressWidget.h"

#include "SafeFileWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <string>

using namespace NKXProtocol;

namespace {

// A set bit in the picture data becomes kBlack and a clear bit kWhite; see receivePacket.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
// Caps how many name characters receiveHeader collects, so a message without an F7 cannot grow the
// name without limit.
constexpr unsigned kMaxFileName = 255;
// F0 7E dev 07 02 packet count: the bytes before the encoded data.
constexpr uint32_t kPacketHead = 7;

CKXCommunicator& Communicator()
{
    return CConnectionManager::Instance().GetKXCommunicator();
}

} // namespace

CScreenShotReceiver::CScreenShotReceiver(int inQueueId, CProgressWidget& inProgress)
    : mQueueId(inQueueId)
    , mProgress(inProgress)
    , mImage(kImageWidth, kImageHeight, QImage::Format_RGB32)
    , mFileLength(0)
    , mBytesReceived(0)
    , mExpectedPacket(0)
    , mPixelIndex(0)
    , mIdle(true)
    , mTargetToken(kNoToken)
    , mShotToken(kNoToken)
    , mLastEnd(kEnd_Running)
{
    // The border around the display area is never written by receivePacket, so it keeps this fill.
    mImage.fill(kBlack);
    // Both event kinds go to EventReceived: MIDI carries the dump, and ticks let a running shot
    // notice the Cancel button.
    CEventManager::Instance().Subscribe(mQueueId, this, kEventMIDI);
    CEventManager::Instance().Subscribe(mQueueId, this, kEventTick);
}

CScreenShotReceiver::~CScreenShotReceiver()
{
    UnsubscribeAll();
    // Ended by quitting: the console gets its metering back as at every other
    // end; the progress window may be gone already and is left alone.
    std::lock_guard<std::mutex> guard(mLock);
    // Only a shot still running when the receiver is destroyed left metering off; finish has
    // already restored it in every other case.
    if (!mIdle && mShotToken != kNoToken)
        Communicator().SendMeterControl(mShotToken, true);
}

void CScreenShotReceiver::SetTargetToken(tToken inToken)
{
    std::lock_guard<std::mutex> guard(mLock);
    mTargetToken = inToken;
}

tToken CScreenShotReceiver::GetTargetToken() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mTargetToken;
}

bool CScreenShotReceiver::IsIdle() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mIdle;
}

CScreenShotReceiver::tEnd CScreenShotReceiver::GetLastEnd() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mLastEnd;
}

void CScreenShotReceiver::TakeScreenShot(const QString& inPath)
{
    std::lock_guard<std::mutex> guard(mLock);
    // A second request while a shot runs is ignored; the path and counters of the running shot
    // stay as they are.
    if (!mIdle)
        return;
    mPath = inPath;
    mFileLength = 0;
    mBytesReceived = 0;
    mExpectedPacket = 0;
    mPixelIndex = 0;
    mIdle = false;
    mLastEnd = kEnd_Running;

    mProgress.SetAutoClose(CKDASettings().GetHideProgress());
    mProgress.SetErrorOut(false);
    mProgress.ResetAll();
    mProgress.SetButtonText(CProgressWidget::kDefaultCancelButtonLabel);
    mProgress.SetTitle("Screen Shot");
    mProgress.SetText("Taking a screen shot from the mixer...");
    mProgress.SetCanBeAborted(true);
    mProgress.SetActive(true);

    CConnectionManager& connections = CConnectionManager::Instance();
    // An explicit target wins; otherwise the first console in the connection manager's list is
    // used. With no console, output stays -1, producer stays null and the shot ends at once as
    // kEnd_NoOutput.
    mShotToken = mTargetToken;
    if (mShotToken == kNoToken) {
        const std::vector<tToken> tokens = connections.GetMixerTokens();
        mShotToken = tokens.empty() ? kNoToken : tokens.front();
    }
    // Metering is off for the whole transfer; finish and the destructor switch it back on.
    if (mShotToken != kNoToken)
        Communicator().SendMeterControl(mShotToken, false);
    const int output = mShotToken != kNoToken ? connections.GetCurrentMidiOutPort(mShotToken) : -1;
    CMidiProducer* producer = output >= 0 ? CMidiManager::Instance()->GetProducer(output) : nullptr;
    // A nonzero result from the send counts as a failure and ends the shot just like a missing
    // output.
    if (producer == nullptr || producer->SpraySystemExclusive(kScreenShotRequest, sizeof(kScreenShotRequest)) != 0)
        finish(kEnd_NoOutput);
}

void CScreenShotReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    if (!inEvent.IsValid())
        return;
    if (inEvent->GetType() == kEventTick) {
        std::lock_guard<std::mutex> guard(mLock);
        // Ticks only matter while a shot is running; an idle receiver ignores them.
        if (!mIdle)
            checkAbort();
        return;
    }
    tMIDISysExData record;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // Messages that are not system exclusive are dropped here, before the lock is taken.
    if (!CMIDIEventConsumer::SysExOf(*inEvent, record, bytes, length))
        return;
    std::lock_guard<std::mutex> guard(mLock);
    receiveMessage(record.mDeviceIndex, bytes, length);
}

void CScreenShotReceiver::checkAbort()
{
    if (mProgress.AbortRequested())
        finish(kEnd_UserCancel);
}

void CScreenShotReceiver::receiveMessage(uint32_t inInput, const uint8_t* inBytes, uint32_t inLength)
{
    // Five bytes are the least that let bytes 3 and 4 be read. Once finish has set mIdle, late
    // packets of a cancelled dump are ignored here.
    if (mIdle || inLength < 5 || inBytes[0] != kSysExStart || inBytes[1] != kUniversalNonRealTime)
        return;
    // The picture comes from the console that was asked, and from no other
    // device.
    if (CConnectionManager::Instance().GetTokenFromInputDevId(inInput) != mShotToken)
        return;
    switch (inBytes[3]) {
    case kFileDump:
        if (inBytes[4] == kFileDumpHeader)
            receiveHeader(inBytes, inLength);
        else if (inBytes[4] == kFileDumpDataPacket)
            receivePacket(inBytes, inLength);
        break;
    case kEndOfFile:
        receiveEndOfFile();
        break;
    case kFileDumpCancel:
        finish(kEnd_Cancelled);
        break;
    default:
        break;
    }
}

// The file length is read from bytes 10 to 13 as four 7-bit groups, low group first: bytes 00 01
// 00 00 give 128. The name runs from byte 14 up to F7 or kMaxFileName characters. A header shorter
// than 15 bytes leaves the name empty and so ends the shot as kEnd_WrongName.
void CScreenShotReceiver::receiveHeader(const uint8_t* inBytes, uint32_t inLength)
{
    std::string name;
    if (inLength >= 15) {
        mFileLength = static_cast<int>(inBytes[10] | (inBytes[11] << 7) | (inBytes[12] << 14) |
                                       (static_cast<uint32_t>(inBytes[13]) << 21));
        for (uint32_t i = 14; i < inLength && inBytes[i] != kSysExEnd && name.size() < kMaxFileName; ++i)
            name += static_cast<char>(inBytes[i]);
    }
    if (name != kScreenShotFileName)
        finish(kEnd_WrongName);
}

void CScreenShotReceiver::receivePacket(const uint8_t* inBytes, uint32_t inLength)
{
    // A packet needs its seven head bytes plus a checksum and F7.
    if (inLength < kPacketHead + 2)
        return;
    if (inBytes[5] != mExpectedPacket) {
        finish(kEnd_WrongPacket);
        return;
    }
    // Packet numbers run 0 to 127 and wrap: after packet 127 the next expected number is 0. Any
    // gap or repeat ends the shot.
    mExpectedPacket = (inBytes[5] + 1) % 128;

    // Encoded bytes from byte 7, no more than the message holds before its
    // checksum and F7.
    const int encoded = std::min<int>(inBytes[6] + 1, static_cast<int>(inLength - kPacketHead - 2));
    uint8_t data[128];
    const int length = CMIDIUtils::Convert7BitTo8Bit(inBytes + kPacketHead, data, encoded, sizeof(data));
    // A negative conversion result counts as zero bytes, and bytes beyond kPictureBytes are
    // dropped, so pixels never go past the display area.
    const int kept = std::min(std::max(length, 0), kPictureBytes - mBytesReceived);
    for (int i = 0; i < kept; ++i) {
        // Each byte gives eight pixels, most significant bit first, filled row by row. Pixel index
        // kDisplayWidth, for example, lands at (kBorder, kBorder + 1), the first pixel of the
        // second row.
        for (int bit = 7; bit >= 0; --bit, ++mPixelIndex) {
            const int x = kBorder + mPixelIndex % kDisplayWidth;
            const int y = kBorder + mPixelIndex / kDisplayWidth;
            mImage.setPixel(x, y, (data[i] >> bit) & 1 ? kBlack : kWhite);
        }
    }
    mBytesReceived += kept;
    // 100 % only once the file is written: the last bytes round to 100 and
    // a window that closes itself at 100 % would hide a failure.
    mProgress.SetPercent(std::min(99.0f, std::round(static_cast<float>(mBytesReceived) * 100.0f / kPictureBytes)));
}

void CScreenShotReceiver::receiveEndOfFile()
{
    // An end of file that arrives before every picture byte saves nothing; the error stays on
    // screen with a Close button.
    if (mBytesReceived != kPictureBytes) {
        mProgress.SetErrorOut(true);
        mProgress.SetText("The mixer sent an incomplete picture: no file was saved.", true);
        mProgress.SetButtonText("Close");
        finish(kEnd_Short);
        return;
    }
    std::string why;
    if (!savePicture(why)) {
        const std::string text = "Can not write the file " + mPath.toStdString() + ": " + why + ".";
        mProgress.SetErrorOut(true);
        mProgress.SetText(text.c_str(), true);
        mProgress.SetButtonText("Close");
        finish(kEnd_WriteFailed);
        return;
    }
    mProgress.SetPercent(100.0f);
    mProgress.SetText("Done");
    mProgress.SetButtonText("Close");
    finish(kEnd_Saved);
}

bool CScreenShotReceiver::savePicture(std::string& outWhy) const
{
    // The PNG is encoded in memory first, so an encoding failure leaves the target file untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(mImage)) {
        outWhy = writer.errorString().toStdString();
        return false;
    }
    // Written beside the target and moved over it only when all of it is on
    // the disk.
    return CSafeFileWriter::WriteWhole(QFile::encodeName(mPath).toStdString(), png.constData(),
                                       static_cast<size_t>(png.size()), outWhy);
}

// Every caller holds mLock.
void CScreenShotReceiver::finish(tEnd inEnd)
{
    // Once idle, receiveMessage ignores any further packets until the next TakeScreenShot.
    mIdle = true;
    mLastEnd = inEnd;
    if (mShotToken != kNoToken)
        Communicator().SendMeterControl(mShotToken, true);
    // Done and the errors stay on show with "Close"; every other end hides
    // the window.
    if (inEnd != kEnd_Saved && inEnd != kEnd_Short && inEnd != kEnd_WriteFailed)
        mProgress.SetActive(false);
}
