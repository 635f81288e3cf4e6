/*
 * Tests the card browser list view against a simulated console host. Start adds a simulated
 * console with a card service, finds it, waits until the project manager singleton holds valid
 * card info for the console's token, and only then builds the view for that token. A recording
 * prompts object replaces every dialog, so tests can read back each message in call order, choose
 * the answers and supply the memo text. TearDown destroys the view first, then stops the host,
 * destroys the manager and removes the prompts.
 */
#include "CFListView.h"
#include "ConsoleSimulatorHost.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestWait.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace NKDATest;

namespace {

// Answers as told and keeps what was shown.
class CCardPrompts : public CProjectPrompts
{
public:
    // Returned by Ask, AskList and Confirm, and by Keep for every prompt; a test sets it to false
    // to decline.
    bool mAnswer = true;
    QStringList mShown; // "<kind> <title>: <text>"

    // Every message prompt goes through Keep, so mShown holds all of them in call order; the
    // trailing string argument is ignored.
    bool Ask(QWidget*, const QString& inTitle, const QString& inText, const QString&) override
    {
        return Keep("Ask", inTitle, inText);
    }
    bool AskList(QWidget*, const QString& inTitle, const QString& inText, const QStringList&, bool) override
    {
        return Keep("AskList", inTitle, inText);
    }
    void Inform(QWidget*, const QString& inTitle, const QString& inText) override { Keep("Inform", inTitle, inText); }
    void Critical(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Keep("Critical", inTitle, inText);
    }
    bool Confirm(QWidget*, const QString& inTitle, const QString& inText) override
    {
        return Keep("Confirm", inTitle, inText);
    }
    void Warn(QWidget*, const QString& inTitle, const QString& inText) override { Keep("Warn", inTitle, inText); }
    // Records the memo the browser offers, replaces it with mNewMemo and always accepts. It does
    // not go through Keep, so an edit alone leaves mShown empty.
    bool EditMemo(QWidget*, QString& ioMemo) override
    {
        mEdited << ioMemo;
        ioMemo = mNewMemo;
        return true;
    }

    QStringList mEdited;
    QString mNewMemo;

private:
    // Builds, for example, "Warn Delete project: Can't delete current project" from kind, title
    // and text.
    bool Keep(const char* inKind, const QString& inTitle, const QString& inText)
    {
        mShown << QString::fromLatin1(inKind) + QLatin1Char(' ') + inTitle + QStringLiteral(": ") + inText;
        return mAnswer;
    }
};

class CardBrowserTest : public ::testing::Test
{
protected:
    // The view is released while the host and the manager it was built on still exist; the prompts
    // are cleared last, so the next test installs its own.
    void TearDown() override
    {
        mBrowser.reset();
        mHost.Stop();
        CProjectManager::Destroy();
        CProjectPrompts::Install(nullptr);
    }

    // The order matters: the service must exist before the host starts, and Search must find the
    // console before a mixer token exists. The view is created only after the card info is valid
    // and the host has settled, so the card data is already there when the view is pointed at the
    // token. A failed ASSERT returns from Start early.
    void Start(const CSimulatedCardModel& inCard)
    {
        mConsole = &mHost.AddConsole();
        mCard = &mConsole->AddService<CSimulatedCard>(inCard);
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // at(0) takes the first token and throws if there is none.
        mToken = mHost.Connections().GetMixerTokens().at(0);
        auto prompts = std::make_unique<CCardPrompts>();
        mPrompts = prompts.get();
        CProjectPrompts::Install(std::move(prompts));
        CProjectManager::Instance().SetEventReceivers(&mSink, &mSink);
        ASSERT_TRUE(CProjectManager::Instance().RequestCFInfo(mToken, 0));
        // Polls with a limit of 20000 until the manager reports valid card info for the token.
        ASSERT_TRUE(WaitUntil([this]() { return CProjectManager::Instance().HasValidCF(mToken); }, 20000));
        ASSERT_TRUE(mHost.Settle());
        mBrowser = std::make_unique<CCFListView>(nullptr, nullptr);
        mBrowser->SetCurrentMixerToken(mToken);
    }

    // Searches only the direct children of the first top-level item, which is the card, and
    // matches column 0 exactly; null when there is no card item or no match.
    QTreeWidgetItem* Item(const QString& inName) const
    {
        QTreeWidgetItem* root = mBrowser->topLevelItem(0);
        for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == inName)
                return root->child(i);
        }
        return nullptr;
    }

    // Clears first, so the selection is exactly the given names; each name must exist, because
    // Item's result is used without a check.
    void Select(const QStringList& inNames)
    {
        mBrowser->clearSelection();
        for (const QString& name : inNames)
            Item(name)->setSelected(true);
    }

    // Four projects, two of them protected through the third argument; the current one, "Loaded",
    // is not protected unless a test changes mCurrentProject.
    static CSimulatedCardModel Card()
    {
        CSimulatedCardModel card;
        card.mLabel = "SHOW";
        card.AddProject("Plain", stCardDate(2007, 3, 5, 9, 7, 0));
        card.AddProject("Locked", stCardDate(2011, 12, 24, 23, 59, 0), true);
        card.AddProject("Loaded", stCardDate(2008, 1, 2, 3, 4, 0));
        card.AddProject("LoadedLocked", stCardDate(2009, 10, 11, 12, 13, 0), true);
        card.mCurrentProject = "Loaded";
        return card;
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mConsole = nullptr;
    CSimulatedCard* mCard = nullptr;
    tToken mToken = kNoToken;
    CCardPrompts* mPrompts = nullptr;
    QObject mSink;
    std::unique_ptr<CCFListView> mBrowser;
};

TEST_F(CardBrowserTest, ListsTheCardWithItsStatesAndDates)
{
    CSimulatedCardModel card = Card();
    // Makes a protected project the current one, so both states are checked on one item.
    card.mCurrentProject = "LoadedLocked";
    Start(card);
    QTreeWidgetItem* root = mBrowser->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // The card item shows the model name with the card label, here "SHOW", in brackets.
    EXPECT_EQ(root->text(0), "KX-1600 [SHOW]");
    // The card item cannot be selected, so a selection holds only projects.
    EXPECT_FALSE(root->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 4);
    // The date is zero-padded with a 24-hour time: (2007, 3, 5, 9, 7) gives "2007/03/05, 09:07".
    EXPECT_EQ(Item("Plain")->text(1), "2007/03/05, 09:07");
    EXPECT_EQ(Item("Locked")->text(1), "2011/12/24, 23:59");
    // The trailing space in the header text is expected as it stands.
    EXPECT_EQ(mBrowser->headerItem()->text(0), "Project Name ");
    EXPECT_EQ(mBrowser->headerItem()->text(1), "Date Modified");

    EXPECT_TRUE(mBrowser->isProtectedProjects(Item("Locked")));
    EXPECT_FALSE(mBrowser->isProtectedProjects(Item("Plain")));
    EXPECT_TRUE(mBrowser->isCurrentProject(Item("LoadedLocked")));
    // No menu on a protected project or on the card's own item.
    EXPECT_EQ(mBrowser->ContextMenu(Item("Locked")), nullptr);
    EXPECT_EQ(mBrowser->ContextMenu(root), nullptr);
    // An unprotected, non-current project gets all three actions in this order.
    std::unique_ptr<QMenu> menu = mBrowser->ContextMenu(Item("Plain"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "Rename");
    EXPECT_EQ(menu->actions()[1]->text(), "Delete");
    EXPECT_EQ(menu->actions()[2]->text(), "Edit Project Memo");
}

// The tooltip that resting the pointer on the item's name shows; empty for
// none.
QString NameToolTip(QTreeWidget& inView, QTreeWidgetItem* inItem)
{
    // Aims at the middle of the name column and the vertical centre of the item, in viewport
    // coordinates; the global position comes from mapToGlobal.
    const QPoint at(inView.header()->sectionViewportPosition(0) + inView.header()->sectionSize(0) / 2,
                    inView.visualItemRect(inItem).center().y());
    QHelpEvent event(QEvent::ToolTip, at, inView.viewport()->mapToGlobal(at));
    // sendEvent delivers synchronously, so the tooltip's visibility can be read right after; an
    // empty string means no tooltip was shown.
    QApplication::sendEvent(inView.viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A long project name is cut in the middle, as in the host browser, instead
// of pushing the date out of sight; its tooltip shows it whole.
TEST_F(CardBrowserTest, ALongNameIsCutWithItsTooltipAndTheDateStaysInSight)
{
    const QString longName =
        QStringLiteral("Festival Main Stage Sunday Evening Headliner Multitrack With Spare Inputs And Notes");
    CSimulatedCardModel card = Card();
    card.AddProject(longName.toStdString(), stCardDate(2012, 6, 30, 21, 45, 0));
    Start(card);
    // At 300 pixels wide the long name cannot fit in the name column.
    mBrowser->resize(300, 250);
    mBrowser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mBrowser.get(), 30000));
    // Lets pending layout and paint events run before widths are measured.
    QCoreApplication::processEvents();

    QHeaderView* header = mBrowser->header();
    // The date column's right edge lies inside the viewport, so the date is visible without
    // scrolling.
    EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), mBrowser->viewport()->width());
    EXPECT_FALSE(mBrowser->horizontalScrollBar()->isVisible());
    // The date column is as wide as its dates.
    EXPECT_GE(header->sectionSize(1), mBrowser->fontMetrics().horizontalAdvance(QStringLiteral("2012/06/30, 21:45")));

    // A name that shows whole has no tooltip; a cut one shows it whole.
    EXPECT_EQ(QString(), NameToolTip(*mBrowser, Item(QStringLiteral("Plain"))));
    EXPECT_EQ(longName, NameToolTip(*mBrowser, Item(longName)));
    // Hides the tooltip so it does not stay visible for the next test.
    QToolTip::hideText();
}

TEST_F(CardBrowserTest, StateIconsFollowCurrentAndProtected)
{
    Start(Card());
    const QString path = QStringLiteral(":/KDAssistant/images/");
    // Icons are compared by rendering both at 16 by 16 and comparing the images.
    auto same = [](const QIcon& inIcon, const QString& inFile) {
        return inIcon.pixmap(16, 16).toImage() == QPixmap(inFile).toImage();
    };
    EXPECT_TRUE(same(Item("Plain")->icon(0), path + "proj_normal16.png"));
    EXPECT_TRUE(same(Item("Locked")->icon(0), path + "proj_locked16.png"));
    EXPECT_TRUE(same(Item("Loaded")->icon(0), path + "proj_cur_normal16.png"));
    // A project that is both current and protected shows the plain protected icon, not the
    // current-and-protected one.
    EXPECT_FALSE(same(Item("LoadedLocked")->icon(0), path + "proj_cur_locked16.png"));
    EXPECT_TRUE(same(Item("LoadedLocked")->icon(0), path + "proj_locked16.png"));
}

TEST_F(CardBrowserTest, TheCurrentProjectIsNeverDeletedAndProtectedOnesNeverRenamed)
{
    Start(Card());
    Select({"Plain", "Loaded"});
    // The log is cleared so the request count below covers only the refused delete.
    mConsole->ClearLog();
    mBrowser->deleteSelectedProject();
    EXPECT_EQ(mPrompts->mShown, QStringList{"Warn Delete project: Can't delete current project"});
    ASSERT_TRUE(mHost.Settle());
    // After settling, no request reached the console: the refusal happens before anything is sent.
    EXPECT_EQ(mConsole->GetRequestCount(), 0u);

    mPrompts->mShown.clear();
    Select({"Plain", "Locked"});
    mBrowser->deleteSelectedProject();
    EXPECT_EQ(mPrompts->mShown, QStringList{"Inform Delete: Can not delete protected project"});

    mPrompts->mShown.clear();
    // Plain and Locked are still selected, so rename is refused because of Locked.
    mBrowser->EnableRenameMode();
    EXPECT_EQ(mPrompts->mShown, QStringList{"Inform Rename: Can not rename protected project"});

    std::unique_ptr<QMenu> menu = mBrowser->ContextMenu(Item("Plain"));
    // With the current project selected, Rename and Delete are disabled and only the memo action
    // stays enabled.
    Select({"Plain", "Loaded"});
    menu = mBrowser->ContextMenu(Item("Plain"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_TRUE(menu->actions()[2]->isEnabled());
}

TEST_F(CardBrowserTest, RenamesWhatTheConsoleCanTakeAndRevertsTheRest)
{
    Start(Card());
    struct stCase {
        QString mNewName;
        bool mSent;
    };
    // The limit is shown by the last two cases: 256 characters is refused while 255 is sent.
    const stCase cases[] = {
        {QStringLiteral("Locked"), false},       // another project has it
        {QString::fromUtf8("Caf\u00e9"), false}, // not 7-bit
        {QString(256, QLatin1Char('x')), false}, // too long
        {QString(255, QLatin1Char('y')), true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mNewName.left(20).toStdString());
        // The item is looked up again on each round, under either name, because the list can
        // change after the console answers.
        ASSERT_TRUE(WaitUntil([&] { return Item("Plain") != nullptr || Item(QString(255, 'y')) != nullptr; }));
        QTreeWidgetItem* item = Item("Plain");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(mHost.Settle());
        // Clears the log so a refused name can be checked for zero requests.
        mConsole->ClearLog();
        Select({"Plain"});
        mBrowser->EnableRenameMode();
        // Calls the handler the rename editor would call, as if the user typed the name.
        mBrowser->listItemRenamed(item, 0, c.mNewName);
        ASSERT_TRUE(mHost.Settle());
        if (!c.mSent) {
            // A refused name puts the old text back on the item and sends nothing.
            EXPECT_EQ(item->text(0), "Plain");
            EXPECT_EQ(mConsole->GetRequestCount(), 0u);
            continue;
        }
        // An accepted name shows up as a project on the simulated card once the console has
        // handled it.
        ASSERT_TRUE(WaitUntil([&] { return mCard->GetModel().FindProject(c.mNewName.toStdString()) != nullptr; }));
    }
    EXPECT_EQ(mCard->GetModel().FindProject("Plain"), nullptr);
}

TEST_F(CardBrowserTest, DeletesOneProjectAfterTheQuestionAndAListThroughTheDialog)
{
    CSimulatedCardModel card = Card();
    card.AddProject("Spare");
    card.AddProject("Extra");
    Start(card);

    // Declining the single-project question below must leave the card unchanged.
    mPrompts->mAnswer = false;
    Select({"Plain"});
    mBrowser->deleteSelectedProject();
    // One project is asked about with Confirm, with the name on its own line between line breaks.
    ASSERT_EQ(mPrompts->mShown, QStringList{"Confirm Delete project: Are you sure you want to delete\nPlain\n"});
    ASSERT_TRUE(mHost.Settle());
    EXPECT_NE(mCard->GetModel().FindProject("Plain"), nullptr);

    mPrompts->mAnswer = true;
    // Plain is still selected, so the same question is asked again and now accepted.
    mBrowser->deleteSelectedProject();
    ASSERT_TRUE(WaitUntil([&] { return mCard->GetModel().FindProject("Plain") == nullptr; }, 20000));
    // Waits until the manager's status for the token is back to 0 before the next step.
    ASSERT_TRUE(WaitUntil([&] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 20000));
    ASSERT_TRUE(mHost.Settle());

    mPrompts->mShown.clear();
    mBrowser->SetCurrentMixerToken(mToken);
    Select({"Spare", "Extra"});
    mBrowser->deleteSelectedProject();
    ASSERT_FALSE(mPrompts->mShown.isEmpty());
    // Two projects are asked about through AskList, not Confirm.
    EXPECT_TRUE(mPrompts->mShown.first().startsWith("AskList Delete?"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const CSimulatedCardModel now = mCard->GetModel();
            return now.FindProject("Spare") == nullptr && now.FindProject("Extra") == nullptr;
        },
        20000));
    // Only the selected projects go; the protected project stays on the card.
    EXPECT_NE(mCard->GetModel().FindProject("Locked"), nullptr);
}

TEST_F(CardBrowserTest, ASecondClickOnTheOnlySelectedProjectRenamesIt)
{
    Start(Card());
    mBrowser->resize(400, 300);
    mBrowser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mBrowser.get()));
    // Clicks the centre of the named item, with optional keyboard modifiers.
    auto click = [&](const QString& inName, Qt::KeyboardModifiers inModifiers = Qt::NoModifier) {
        const QRect rect = mBrowser->visualItemRect(Item(inName));
        QTest::mouseClick(mBrowser->viewport(), Qt::LeftButton, inModifiers, rect.center());
    };
    // The rename box is a line editor on the list.
    auto editing = [&] {
        for (const QLineEdit* editor : mBrowser->findChildren<QLineEdit*>()) {
            if (editor->isVisible())
                return true;
        }
        return false;
    };
    click("Plain");
    EXPECT_TRUE(Item("Plain")->isSelected());
    EXPECT_FALSE(editing());
    // A second click on the item that is already the only one selected opens the rename editor.
    click("Plain");
    EXPECT_TRUE(editing());
    // Closes any persistent editor and sends Escape to every line editor, which cancels the rename
    // without sending it.
    mBrowser->closePersistentEditor(Item("Plain"));
    for (QLineEdit* editor : mBrowser->findChildren<QLineEdit*>())
        QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editing());

    // Not the current project, and not with two selected.
    click("Loaded");
    click("Loaded");
    EXPECT_FALSE(editing());
    // With Ctrl held, each click toggles Plain: after three it is selected again beside Loaded,
    // and a click with two projects selected opens no editor.
    click("Plain", Qt::ControlModifier);
    click("Plain", Qt::ControlModifier);
    click("Plain", Qt::ControlModifier);
    EXPECT_GE(mBrowser->selectedItems().size(), 1);
    EXPECT_FALSE(editing());
}

TEST(CardBrowserFiles, DropsRestoreOnlyLocalArchives)
{
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a.kob"), QUrl::fromLocalFile("/tmp/b.txt"),
                              QUrl::fromLocalFile("/tmp/C.KOB"), QUrl("http://example.invalid/d.kob")};
    // Only local files ending in .kob, in any case, are kept, in their given order and as local
    // paths; a web URL ending in .kob is dropped.
    EXPECT_EQ(CCFListView::ArchivesAmong(urls), (QStringList{"/tmp/a.kob", "/tmp/C.KOB"}));
    // With no archive among the URLs the result is empty.
    EXPECT_TRUE(CCFListView::ArchivesAmong({QUrl::fromLocalFile("/tmp/b.txt")}).isEmpty());
}

TEST_F(CardBrowserTest, MemosOfEveryLengthGoThroughTheEditorAndBack)
{
    CSimulatedCardModel card = Card();
    card.FindProject("Plain")->AddTextFile("memo.txt", std::string(511, 'o'));
    Start(card);
    // 0 checks an emptied memo; 511, 512 and 513 probe the lengths around 512.
    for (int length : {0, 511, 512, 513}) {
        SCOPED_TRACE(length);
        // The edit count before this round, so the waits below can tell when the editor was
        // called.
        const int edits = mPrompts->mEdited.size();
        mPrompts->mNewMemo = QString(length, QLatin1Char('n'));
        // The card is read again after each write; the next edit waits for it.
        ASSERT_TRUE(WaitUntil(
            [&] { return CProjectManager::Instance().GetStatus(mToken) == 0 && !mBrowser->IsEditingMemo(); }, 20000));
        ASSERT_TRUE(mHost.Settle());
        Select({"Plain"});
        mBrowser->StartProjectMemoEdit();
        // Stops waiting as soon as the editor is called or any prompt appears; a prompt fails the
        // round and is printed.
        ASSERT_TRUE(WaitUntil([&] { return mPrompts->mEdited.size() > edits || !mPrompts->mShown.isEmpty(); }, 20000));
        ASSERT_TRUE(mPrompts->mShown.isEmpty()) << mPrompts->mShown.join('\n').toStdString();
        ASSERT_TRUE(WaitUntil(
            [&] {
                const CSimulatedCardModel now = mCard->GetModel();
                const stCardItem* memo = now.FindProject("Plain")->Find("memo.txt");
                // An emptied memo may be either missing from the project or present with no data.
                return length == 0 ? memo == nullptr || memo->mData.empty()
                                   : memo != nullptr && memo->mData == tBytes(static_cast<size_t>(length), 'n');
            },
            20000));
        ASSERT_TRUE(mHost.Settle());
    }
    // The first edit is offered the original 511 'o' memo; each later edit is offered the previous
    // round's text, so the 513 round gets 512 'n'.
    EXPECT_EQ(mPrompts->mEdited.first(), QString(511, QLatin1Char('o')));
    EXPECT_EQ(mPrompts->mEdited.last(), QString(512, QLatin1Char('n')));
}

// A memo that could not be saved is not lost: the editor opens again with
// the text the user typed, after the reason, and the next save stores it.
TEST_F(CardBrowserTest, AMemoThatCouldNotBeSavedOpensTheEditorAgainWithIt)
{
    CSimulatedCardModel card = Card();
    card.FindProject("Plain")->AddTextFile("memo.txt", "Old");
    Start(card);
    // The card is told to fail requests, so the first memo save fails.
    mCard->FailRequests(0x55, 10, 1);
    mPrompts->mNewMemo = QStringLiteral("Typed");
    Select({"Plain"});
    mBrowser->StartProjectMemoEdit();
    // Waits until the reopened editor's second save has stored the typed text.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const CSimulatedCardModel now = mCard->GetModel();
            const stCardItem* memo = now.FindProject("Plain")->Find("memo.txt");
            return memo != nullptr && memo->mData == tBytes{'T', 'y', 'p', 'e', 'd'};
        },
        20000));
    ASSERT_TRUE(WaitUntil([&] { return !mBrowser->IsEditingMemo(); }, 20000));
    // The first edit is offered the old memo, the second the text typed before the failure;
    // mNewMemo is still "Typed", so the second save stores it.
    EXPECT_EQ((QStringList{"Old", "Typed"}), mPrompts->mEdited);
    EXPECT_EQ(
        (QStringList{"Inform Edit Project Memo: Can not save the memo of \"Plain\": the mixer reported error 10. The "
                     "card no longer holds the old memo: save again to keep this text."}),
        mPrompts->mShown);
}

} // namespace
