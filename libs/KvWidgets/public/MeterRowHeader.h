#pragma once

#include <QFrame>

namespace NKorvid {

// The frame that holds a meter row's expansion button and header line.
class CMeterRowHeader : public QFrame
{
    Q_OBJECT
public:
    explicit CMeterRowHeader(QWidget* inParent) : QFrame(inParent) {}
};

} // namespace NKorvid
