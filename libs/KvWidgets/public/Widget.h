#pragma once

#include <QWidget>

namespace NKorvid {

// Base of the library's own widgets; adds nothing to QWidget yet.
class CWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CWidget(QWidget* inParent = nullptr, Qt::WindowFlags inFlags = Qt::WindowFlags())
        : QWidget(inParent, inFlags)
    {
    }
};

} // namespace NKorvid
