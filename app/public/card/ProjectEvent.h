#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>

// What the project work tells the windows, posted to the application object
// or the main window. The event type is 1000 plus the kind.
class CProjectEvent : public QEvent
{
public:
    enum tKind : int {
        kProjectEvent_FirmwareUpdateDone = 7,
        kProjectEvent_GotAllCFInfo = 11,
        kProjectEvent_ProjectUpdateRequest = 12,
        kProjectEvent_HostListChanged = 13,
        kProjectEvent_MTCPortChanged = 14,
        kProjectEvent_StopMTCInput = 15,
        kProjectEvent_FirmwareResendReq = 16,
        kProjectEvent_PollingChange = 18
    };
    enum : int { kProjectEventBase = 1000 };
    static constexpr uint32_t kNoToken = 0xFFFFFFFFu;

    CProjectEvent(const QString& inText, int inKind, int inValue, uint32_t inToken = kNoToken);

    int GetKind() const { return mKind; }
    int GetValue() const { return mValue; }
    const QString& GetText() const { return mText; }
    uint32_t GetToken() const { return mToken; }
    void SetToken(uint32_t inToken) { mToken = inToken; }

    // Posts a new event to the receiver (any thread); the receiver's thread
    // handles it.
    static void Post(QObject* inReceiver, const QString& inText, int inKind, int inValue, uint32_t inToken = kNoToken);

private:
    int mKind;
    int mValue;
    QString mText;
    uint32_t mToken;
};
