#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;

// The modal confirmation for an operation on several projects: a message,
// the names in a list that nothing can be selected in, and "&Cancel" and
// "&OK". The caller runs it with exec: 1 for OK, 0 for Cancel or closing.
class CDeleteDialog : public QDialog
{
    Q_OBJECT

public:
    CDeleteDialog(QWidget* inParent, const QString& inTitle, const QString& inMessage, const QStringList& inNames,
                  bool inOKIsDefault);

    QTreeWidget* GetList() const { return mList; }
    QPushButton* GetOKButton() const { return mOKButton; }
    QPushButton* GetCancelButton() const { return mCancelButton; }

public slots:
    void okButtonPressed();
    void cancelButtonPressed();

private:
    QLabel* mMessage;
    QTreeWidget* mList;
    QPushButton* mOKButton;
    QPushButton* mCancelButton;
};
