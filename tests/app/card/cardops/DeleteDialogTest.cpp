// The confirmation dialog for operations on several projects.

#include "DeleteDialog.h"
#include "ProjectPrompts.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace NKDATest {
namespace {

// Title and question shared by every dialog here; the label must show kText unchanged, as plain
// text.
const QString kTitle = QStringLiteral("Delete?");
const QString kText = QStringLiteral("Are you sure you want to delete these projects?");

// Runs the dialog and answers it with what inAnswer does once it is shown.
int RunAndAnswer(CDeleteDialog& ioDialog, const std::function<void(CDeleteDialog&)>& inAnswer)
{
    // The timer is queued before exec starts, so it fires inside the dialog's own event loop.
    // Capturing the dialog by reference holds because exec blocks until the answer closes it.
    QTimer::singleShot(0, &ioDialog, [&ioDialog, inAnswer]() {
        WaitUntil([&ioDialog] { return ioDialog.isVisible(); }, 5000);
        inAnswer(ioDialog);
    });
    // Gives QDialog::Accepted or Rejected, whichever the answer left.
    return ioDialog.exec();
}

void Key(QWidget* inTarget, int inKey)
{
    // Only a press is sent, synchronously, straight to the target; no release follows.
    QKeyEvent press(QEvent::KeyPress, inKey, Qt::NoModifier);
    QApplication::sendEvent(inTarget, &press);
}

TEST(DeleteDialogTest, ShowsTheTextAndTheNamesInTheirOrder)
{
    QStringList names;
    // The names run from 30 down to 1, so a list that sorted them would fail the order check
    // below.
    for (int i = 30; i > 0; --i)
        names << QStringLiteral("Project %1").arg(i);
    // Markup must stay literal in the list item text rather than render as bold.
    names << QStringLiteral("<b>not bold</b>");
    CDeleteDialog dialog(nullptr, kTitle, kText, names, false);

    EXPECT_EQ(kTitle, dialog.windowTitle());
    EXPECT_TRUE(dialog.isModal());
    QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(kText, label->text());
    EXPECT_EQ(Qt::PlainText, label->textFormat());

    QTreeWidget* list = dialog.GetList();
    EXPECT_EQ(QStringLiteral("Project Name"), list->headerItem()->text(0));
    EXPECT_EQ(QAbstractItemView::NoSelection, list->selectionMode());
    EXPECT_FALSE(list->isSortingEnabled());
    ASSERT_EQ(names.size(), list->topLevelItemCount());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], list->topLevelItem(i)->text(0));
    EXPECT_GE(list->minimumHeight(), 180);

    EXPECT_EQ(QStringLiteral("&OK"), dialog.GetOKButton()->text());
    EXPECT_EQ(QStringLiteral("&Cancel"), dialog.GetCancelButton()->text());
    // Both buttons are 80 by 30, and equal minimum and maximum sizes keep the dialog at one fixed
    // size.
    EXPECT_EQ(QSize(80, 30), dialog.GetOKButton()->size());
    EXPECT_EQ(QSize(80, 30), dialog.GetCancelButton()->size());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }, 5000));
    EXPECT_LT(dialog.GetCancelButton()->x(), dialog.GetOKButton()->x());
    // Thirty names scroll inside the fixed size; clicking selects nothing.
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // Under NoSelection, making an item current still leaves the selection empty.
    list->setCurrentItem(list->topLevelItem(3));
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // A picture of it with three names, for a person to look at.
    const QString grabDir = qEnvironmentVariable("KDA_GRAB_DIR");
    // The picture is taken only when KDA_GRAB_DIR is set; otherwise the test ends with the checks
    // above.
    if (!grabDir.isEmpty()) {
        CDeleteDialog three(nullptr, kTitle, kText, {"Alpha", "Bravo", "Charlie"}, false);
        three.show();
        ASSERT_TRUE(WaitUntil([&] { return three.isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_TRUE(three.grab().save(QDir(grabDir).filePath(QStringLiteral("DeleteDialog.png"))));
    }
}

TEST(DeleteDialogTest, ButtonRowIsCancelTenPixelsOKCentredWithRoomAtBothEnds)
{
    // Short and long names: the list, not the names, sets the width.
    for (const QStringList& names : {QStringList{"A"}, QStringList{QString(80, QLatin1Char('n'))}}) {
        CDeleteDialog dialog(nullptr, kTitle, kText, names, false);
        dialog.show();
        ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }, 5000));
        // QRect::right() is left + width - 1, hence the +1 when measuring the 10-pixel gap and the
        // space after OK.
        const QRect cancel = dialog.GetCancelButton()->geometry();
        const QRect ok = dialog.GetOKButton()->geometry();
        EXPECT_EQ(cancel.y(), ok.y());
        EXPECT_EQ(10, ok.left() - (cancel.right() + 1));
        const int before = cancel.left();
        const int after = dialog.width() - (ok.right() + 1);
        // The row must be centred to within one pixel, since an odd leftover width cannot split
        // evenly.
        EXPECT_LE(std::abs(before - after), 1) << before << " " << after;
        // The dialog's margin, the row's margin and the row's 35 pixels.
        EXPECT_GE(before, 10 + 3 + 35);
    }
}

TEST(DeleteDialogTest, ReturnPressesTheDefaultButtonAndEscapeOrCloseRejects)
{
    struct stCase {
        bool mOKIsDefault;
        int mKey; // 0: the window's close control
        int mResult;
    };
    // With Cancel as the default, Return rejects; with OK as the default, Return accepts, while
    // Escape or closing the window still rejects.
    for (const stCase& c :
         {stCase{false, Qt::Key_Return, QDialog::Rejected}, stCase{true, Qt::Key_Return, QDialog::Accepted},
          stCase{true, Qt::Key_Escape, QDialog::Rejected}, stCase{true, 0, QDialog::Rejected}}) {
        // The trace shows the key so a failing case can be told apart; 0 stands for the window's
        // close control.
        SCOPED_TRACE(c.mKey);
        CDeleteDialog dialog(nullptr, kTitle, kText, {"Alpha"}, c.mOKIsDefault);
        EXPECT_EQ(c.mOKIsDefault, dialog.GetOKButton()->isDefault());
        EXPECT_EQ(!c.mOKIsDefault, dialog.GetCancelButton()->isDefault());
        const int result = RunAndAnswer(dialog, [&c](CDeleteDialog& ioDialog) {
            if (c.mKey == 0)
                ioDialog.close();
            else
                Key(&ioDialog, c.mKey);
        });
        EXPECT_EQ(c.mResult, result);
    }
}

TEST(DeleteDialogTest, ServesTheLongConfirmations)
{
    // For AskList the message-box prompts show a CDeleteDialog, which the timer finds as the
    // active modal widget and answers with a click.
    CMessageBoxProjectPrompts prompts;
    for (bool clickOK : {true, false}) {
        // Posted before AskList blocks, so it runs while the dialog is open; the title and the OK
        // default it checks come from the AskList arguments.
        QTimer::singleShot(0, [clickOK]() {
            CDeleteDialog* dialog = nullptr;
            WaitUntil(
                [&dialog] {
                    dialog = qobject_cast<CDeleteDialog*>(QApplication::activeModalWidget());
                    return dialog != nullptr && dialog->isVisible();
                },
                5000);
            ASSERT_NE(nullptr, dialog);
            EXPECT_EQ(QStringLiteral("Backup?"), dialog->windowTitle());
            EXPECT_TRUE(dialog->GetOKButton()->isDefault());
            (clickOK ? dialog->GetOKButton() : dialog->GetCancelButton())->click();
        });
        // AskList returns true when OK was clicked and false when Cancel was.
        EXPECT_EQ(clickOK, prompts.AskList(nullptr, QStringLiteral("Backup?"), QStringLiteral("Backup these?"),
                                           {"Backup", "     Alpha"}, true));
    }
}

} // namespace
} // namespace NKDATest
