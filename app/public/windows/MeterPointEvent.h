#pragma once

#include <QEvent>

// A console reported new meter points: posted by a meter-bridge window to
// itself (group 0 full channels, 1 simple channels, 2 master).
class CMeterPointEvent : public QEvent
{
public:
    enum : int { kType = 1100 };
    CMeterPointEvent(int inGroup, int inPoint)
        : QEvent(static_cast<QEvent::Type>(kType))
        , mGroup(inGroup)
        , mPoint(inPoint)
    {
    }
    int GetGroup() const { return mGroup; }
    int GetPoint() const { return mPoint; }

private:
    int mGroup;
    int mPoint;
};
