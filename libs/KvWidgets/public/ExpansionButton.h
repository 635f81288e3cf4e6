#pragma once

#include <QCheckBox>

namespace NKorvid {

// A check box drawn as a disclosure triangle (open while checked) followed by
// its text in small bold letters.
class CExpansionButton : public QCheckBox
{
    Q_OBJECT
public:
    CExpansionButton(const QString& inText, QWidget* inParent, const char* inName = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* inEvent) override;
    bool hitButton(const QPoint& inPos) const override;

private:
    QPixmap mClosed;
    QPixmap mOpen;
};

} // namespace NKorvid
