#pragma once

#include "Index.h"
#include "ParmReceiver.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QButtonGroup;

namespace NKorvid {

class CTransportButton;

// The transport bar: six picture buttons (RTZ, Rewind, FF, Stop, Play,
// Record; ids 0 to 5) that show a transport status held in a parameter and
// report the button released through the group's idReleased(int). It sends
// nothing itself. After a release the buttons show what the user pressed for
// 50 ms, then the last status received, until the console's answer arrives.
class CTransport : public QWidget
{
    Q_OBJECT
public:
    enum : int { kRTZ = 0, kRewind = 1, kFF = 2, kStop = 3, kPlay = 4, kRecord = 5, kNumButtons = 6 };
    static constexpr int kStatusTimeoutMs = 50;

    // Follows the parameter's value at the index, through a receiver
    // subscribed to parameter changes on the queue for the bar's lifetime.
    CTransport(QWidget* inParent, int inParmID, const CIndex& inIndex, int inQueueID);
    ~CTransport() override;

    // Its idReleased(int) is the bar's outward signal; connect to it after
    // construction, so that the bar's own handling runs first.
    QButtonGroup* GetButtonGroup() const { return mGroup; }
    CTransportButton* GetButton(int inID) const;
    bool IsLit(int inID) const;

    // Which value of the parameter the buttons follow (the console's index).
    void SetIndex(const CIndex& inIndex) { mReceiver->SetIndex(inIndex); }
    CIndex GetIndex() const { return mReceiver->GetIndex(); }

    uint8_t GetLastStatus() const { return mLastStatus; }
    // Lights Record, Play, Stop, FF and Rewind from bits 0 to 4.
    void ChangeStatus(uint8_t inStatus);

public slots:
    void TransportButtonReleased(int inID);
    void StatusTimeout();

protected:
    void customEvent(QEvent* inEvent) override;

private:
    void Init();

    QButtonGroup* mGroup;
    std::unique_ptr<CParmReceiver<int>> mReceiver;
    uint8_t mLastStatus;
    int mQueueID;
};

} // namespace NKorvid
