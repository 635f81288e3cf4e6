#pragma once

#include "ConnectionManager.h"
#include "EventReceiver.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <mutex>
#include <string>

class CProgressWidget;

// Fetches the picture of a console's display (320 x 240 pixels of one bit)
// with the MIDI File Dump and saves it as a 324 x 244 PNG with a black
// 2-pixel border. The main window makes one on its event queue on the first
// screen shot, sets the target console and calls TakeScreenShot with the
// file the user chose; the console's messages and the queue's ticks arrive
// on the event-queue thread. Metering of the target console is off while
// the picture comes. Only the asked console's input is listened to.
class CScreenShotReceiver : public CEventReceiver
{
public:
    enum : int {
        kDisplayWidth = 320,
        kDisplayHeight = 240,
        kBorder = 2,
        kImageWidth = kDisplayWidth + 2 * kBorder,
        kImageHeight = kDisplayHeight + 2 * kBorder,
        kPictureBytes = kDisplayWidth * kDisplayHeight / 8 // 9,600
    };

    // How the last screen shot ended.
    enum tEnd : int {
        kEnd_Running = 0,
        kEnd_Saved,       // End of File after the whole picture: the file is written
        kEnd_Short,       // End of File before the whole picture: no file, an error shown
        kEnd_WriteFailed, // the PNG could not be written: no file, an error shown
        kEnd_WrongName,   // a header for another file than "lcd0"
        kEnd_WrongPacket, // a packet out of sequence
        kEnd_Cancelled,   // the console's Cancel
        kEnd_UserCancel,  // the progress window's Cancel
        kEnd_NoOutput     // no console, or no output to it
    };

    CScreenShotReceiver(int inQueueId, CProgressWidget& inProgress);
    ~CScreenShotReceiver() override;

    // The console to take the picture from; kNoToken takes the first console
    // (the lowest token). Set before each TakeScreenShot.
    void SetTargetToken(tToken inToken);
    tToken GetTargetToken() const;

    // Starts a screen shot into that file (GUI thread); ignored while one
    // runs.
    void TakeScreenShot(const QString& inPath);
    bool IsIdle() const;
    tEnd GetLastEnd() const;

    void EventReceived(const CHandle<CEvent>& inEvent) override;

private:
    void receiveMessage(uint32_t inInput, const uint8_t* inBytes, uint32_t inLength);
    void receiveHeader(const uint8_t* inBytes, uint32_t inLength);
    void receivePacket(const uint8_t* inBytes, uint32_t inLength);
    void receiveEndOfFile();
    void checkAbort();
    // Saves the picture without ever leaving part of a file.
    bool savePicture(std::string& outWhy) const;
    // Idle again, metering back on; the window hidden unless it shows the end.
    void finish(tEnd inEnd);

    int mQueueId;
    CProgressWidget& mProgress;
    mutable std::mutex mLock;
    QImage mImage;
    QString mPath;
    int mFileLength;
    int mBytesReceived;
    int mExpectedPacket;
    int mPixelIndex;
    bool mIdle;
    tToken mTargetToken; // as set by the caller
    tToken mShotToken;   // the console of the running screen shot
    tEnd mLastEnd;
};
