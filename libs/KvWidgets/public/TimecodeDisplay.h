#pragma once

#include "TimeCodeTimeUnit.h"
#include "Widget.h"

#include <QPixmap>

class CMTCTimeUnit;

namespace NKorvid {

// The timecode read-out "HH:MM:SS:FF" ("-" in front when negative). While
// shown it polls its unit 30 times a second and repaints only when hours,
// minutes, seconds, frames or sign changed. Small: white on the picture
// "timecode.png", fixed at its size. Big: red on black, the font scaled to
// fill a resizable widget. A left click switches the form and tells the
// owner.
class CTimecodeDisplay : public CWidget
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 33;
    static constexpr float kWidthFix = 1.0f;

    // The unit is not owned; the owner keeps it alive.
    CTimecodeDisplay(QWidget* inParent, CMTCTimeUnit* inUnit, const char* inName = nullptr,
                     Qt::WindowFlags inFlags = Qt::WindowFlags());
    ~CTimecodeDisplay() override;

    // Without the signal.
    void SetBigDisplay(bool inBig);
    bool IsBigDisplay() const { return mBigDisplay; }
    // The text for the unit's current value, and the text of the last
    // repaint.
    QString CurrentText() const;
    QString ShownText() const { return Format(mLastShown); }
    // The font big mode draws the text with, fitted to the widget's size.
    QFont FittedFont(const QString& inText) const;
    // The poll timer's id while shown, else 0.
    int GetPollTimerID() const { return mTimerID; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void DisplayModeChanged(bool inBig);

protected:
    void timerEvent(QTimerEvent* inEvent) override;
    void mousePressEvent(QMouseEvent* inEvent) override;
    void paintEvent(QPaintEvent* inEvent) override;
    void showEvent(QShowEvent* inEvent) override;
    void hideEvent(QHideEvent* inEvent) override;

private:
    static QString Format(const CTimeCodeTimeUnit& inValue);

    QPixmap mBackground;
    CMTCTimeUnit* mUnit;
    CTimeCodeTimeUnit mLastShown;
    bool mBigDisplay;
    bool mWholeRepaint;
    int mTimerID;
};

} // namespace NKorvid
