#pragma once

#include <QEvent>

// The peak hold time (seconds; its maximum means infinite) changed
// elsewhere: posted by a meter-bridge window to itself.
class CMeterWindowEvent : public QEvent
{
public:
    enum : int { kType = 1102 };
    explicit CMeterWindowEvent(double inSeconds) : QEvent(static_cast<QEvent::Type>(kType)), mSeconds(inSeconds) {}
    double GetSeconds() const { return mSeconds; }

private:
    double mSeconds;
};
