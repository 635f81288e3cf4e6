#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace NKorvid {

// The label over a group of meters: "a - b" centred, with a line on either
// side when there is room.
class CMeterGroupLabel : public QWidget
{
    Q_OBJECT
public:
    static const QColor kDefaultColor;

    // inWidth -1: the parent's width.
    CMeterGroupLabel(QWidget* inParent, int inCount, int inFirst, int inWidth, const QColor& inColour = kDefaultColor);

    void SetLabel(const QString& inText);
    QString GetLabel() const { return mLabel; }
    // Where the text begins and ends, and whether the side lines are drawn.
    int GetStringStart() const { return mStringStart; }
    int GetStringEnd() const { return mStringEnd; }
    bool HasSideLines() const { return mStringStart > 7; }

protected:
    void paintEvent(QPaintEvent* inEvent) override;

private:
    void CalcStringEnds();

    QString mLabel;
    int mStringWidth;
    int mLineY;
    int mStringStart;
    int mStringEnd;
    QColor mColour;
};

} // namespace NKorvid
