#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace NKorvid {

// A picture button of the transport bar: the normal picture, or the active
// one while lit (checked) or held down. Clicking a lit button leaves it lit.
class CTransportButton : public QAbstractButton
{
    Q_OBJECT
public:
    // Pictures "<stem>.png" and "<stem>Active.png" of the library's images.
    CTransportButton(QWidget* inParent, const QString& inStem, bool inCheckable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* inEvent) override;
    void mouseReleaseEvent(QMouseEvent* inEvent) override;

private:
    QPixmap mNormal;
    QPixmap mActive;
};

} // namespace NKorvid
