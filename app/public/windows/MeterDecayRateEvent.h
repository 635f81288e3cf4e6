#pragma once

#include <QEvent>

// The meter decay rate (dB per second) changed elsewhere: posted by a
// meter-bridge window to itself.
class CMeterDecayRateEvent : public QEvent
{
public:
    enum : int { kType = 1101 };
    explicit CMeterDecayRateEvent(int inRate) : QEvent(static_cast<QEvent::Type>(kType)), mRate(inRate) {}
    int GetRate() const { return mRate; }

private:
    int mRate;
};
