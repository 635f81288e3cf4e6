#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QLabel;

// The disclosure button "More Info": a checkable arrow, open when checked,
// with its caption to the right of it.
class CArrowButton : public QAbstractButton
{
    Q_OBJECT
public:
    static const char* const kOpenedArrowImage;
    static const char* const kClosedArrowImage;

    explicit CArrowButton(QWidget* inParent);

    // Whether the button is checked (open).
    bool GetStatus() const { return isChecked(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* inEvent) override;

private:
    QPixmap mOpenedArrow;
    QPixmap mClosedArrow;
    QLabel* mCaption;
};
