/*
 * Builds a modal dialog that lists names under a message, with Cancel and OK buttons. OK accepts
 * and Cancel rejects, so the result of exec tells which one was pressed. The caller picks the
 * default button. Once built, the size is fixed to the layout's hint, and when there is a parent
 * the dialog is centered over the parent's window.
 */
#include "DeleteDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sizes are in pixels; together they set the dialog's fixed size through sizeHint.
const int kMargin = 10;
const int kSpacing = 10;
const int kMessageMinHeight = 13;
const int kListMinHeight = 180;
const int kColumnWidth = 350;
const int kButtonWidth = 80;
const int kButtonHeight = 30;
const int kButtonRowMargin = 3;
// Space kept at each outer side of the button pair, inside the stretches.
const int kButtonRowEdge = 35;
const int kButtonGap = 10;

} // namespace

CDeleteDialog::CDeleteDialog(QWidget* inParent, const QString& inTitle, const QString& inMessage,
                             const QStringList& inNames, bool inOKIsDefault)
    : QDialog(inParent)
{
    setModal(true);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("MainLayout"));
    mainLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    mainLayout->setSpacing(kSpacing);

    // Names come from consoles and files: never read as markup.
    mMessage = new QLabel(inMessage, this);
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->setMinimumHeight(kMessageMinHeight);
    mainLayout->addWidget(mMessage);

    mList = new QTreeWidget(this);
    mList->setMinimumHeight(kListMinHeight);
    mList->setColumnCount(1);
    mList->setHeaderLabels(QStringList{tr("Project Name")});
    mList->setColumnWidth(0, kColumnWidth);
    // Wide enough for the whole column, so that it needs no sideways scroll.
    mList->setMinimumWidth(kColumnWidth + 2 * mList->frameWidth());
    mList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mList->header()->setStretchLastSection(true);
    // The list only displays names: it has no selection, focus, sorting or tree decoration, and
    // keeps the names in the order given.
    mList->setSelectionMode(QAbstractItemView::NoSelection);
    mList->setFocusPolicy(Qt::NoFocus);
    mList->setSortingEnabled(false);
    mList->setRootIsDecorated(false);
    // Each name becomes a row whose parent is the list.
    for (const QString& name : inNames)
        new QTreeWidgetItem(mList, QStringList{name});
    mainLayout->addWidget(mList);

    mCancelButton = new QPushButton(tr("&Cancel"), this);
    mOKButton = new QPushButton(tr("&OK"), this);
    for (QPushButton* button : {mCancelButton, mOKButton}) {
        button->setFixedSize(kButtonWidth, kButtonHeight);
        // With auto-default off, moving the focus to a button does not make it the default; Enter
        // stays with the button chosen as default.
        button->setAutoDefault(false);
    }
    (inOKIsDefault ? mOKButton : mCancelButton)->setDefault(true);
    connect(mOKButton, &QPushButton::clicked, this, &CDeleteDialog::okButtonPressed);
    connect(mCancelButton, &QPushButton::clicked, this, &CDeleteDialog::cancelButtonPressed);

    auto* buttonLayout = new QHBoxLayout();
    buttonLayout->setObjectName(QStringLiteral("ButtonLayout"));
    buttonLayout->setContentsMargins(kButtonRowMargin, kButtonRowMargin, kButtonRowMargin, kButtonRowMargin);
    buttonLayout->setSpacing(0);
    // The list makes the dialog wider than the row: the spare width goes
    // to both ends, never between the buttons.
    buttonLayout->addStretch();
    // The button row is 3+35+80+10+80+35+3 = 246 pixels wide, narrower than the list's 350 plus
    // its frame, so the list sets the dialog's width and the stretches take the rest.
    buttonLayout->addSpacing(kButtonRowEdge);
    buttonLayout->addWidget(mCancelButton);
    buttonLayout->addSpacing(kButtonGap);
    buttonLayout->addWidget(mOKButton);
    buttonLayout->addSpacing(kButtonRowEdge);
    buttonLayout->addStretch();
    mainLayout->addLayout(buttonLayout);

    setWindowTitle(inTitle);
    // The size is fixed only after the contents and title are set, so the user cannot resize the
    // dialog.
    setFixedSize(sizeHint());

    if (inParent != nullptr) {
        const QWidget* main = inParent->window();
        const QRect frame = main->geometry();
        // Centers over the parent's window: a window 800 wide at x 100 and a dialog 400 wide give
        // x = 100 + 400 - 200 = 300.
        move(frame.x() + frame.width() / 2 - width() / 2, frame.y() + frame.height() / 2 - height() / 2);
    }
}

void CDeleteDialog::okButtonPressed()
{
    accept();
}

void CDeleteDialog::cancelButtonPressed()
{
    reject();
}
