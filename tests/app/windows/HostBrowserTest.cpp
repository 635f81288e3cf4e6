/*
 * Tests the host-side file browser: the panel with its history and up, back and forward buttons,
 * the list view of folders and archives, the favourites and volumes menu, and reading and writing
 * the memo inside a project archive, all inside a temporary folder. A recording prompts object
 * answers every dialog and keeps its kind, title and text; a recorder object collects the select
 * requests and project events posted to it. SetUp installs the prompts, replaces the volume lister
 * with an empty one and marks every favourite slot invalid in the settings, so no test sees the
 * machine's volumes or earlier favourites. The panel is built lazily on the first Panel() call, so
 * a test can create files or move mRoot first.
 */
#include "FileSizeLimit.h"
#include "GnuTar.h"
#include "HostBrowserMenu.h"
#include "HostListItem.h"
#include "HostListItemSelectEvent.h"
#include "HostListView.h"
#include "HostListWidget.h"
#include "KDASettings.h"
#include "KOBHeader.h"
#include "ProjectEvent.h"
#include "ProjectPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Answers every question as told and keeps what was asked.
class CRecordingPrompts : public CProjectPrompts
{
public:
    // Returned by every question and by EditMemo, where false means the editor was cancelled.
    bool mAnswer = true;
    QStringList mAsked; // "<kind> <title>"
    // In call order: each prompt's text and each memo offered to the editor, in one list.
    QStringList mTexts;
    // The lines AskList showed last.
    QStringList mLines;

    bool Ask(QWidget*, const QString& inTitle, const QString& inText, const QString&) override
    {
        return Record(QStringLiteral("Ask"), inTitle, inText);
    }
    bool AskList(QWidget*, const QString& inTitle, const QString& inText, const QStringList& inLines, bool) override
    {
        mLines = inLines;
        return Record(QStringLiteral("AskList"), inTitle, inText);
    }
    void Inform(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Record(QStringLiteral("Inform"), inTitle, inText);
    }
    void Critical(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Record(QStringLiteral("Critical"), inTitle, inText);
    }
    bool Confirm(QWidget*, const QString& inTitle, const QString& inText) override
    {
        return Record(QStringLiteral("Confirm"), inTitle, inText);
    }
    void Warn(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Record(QStringLiteral("Warn"), inTitle, inText);
    }
    // Records the offered memo, swaps in mNewMemo, runs mWhileEditing while the editor would still
    // be open, then returns mAnswer.
    bool EditMemo(QWidget*, QString& ioMemo) override
    {
        mTexts << ioMemo;
        ioMemo = mNewMemo;
        if (mWhileEditing)
            mWhileEditing();
        return mAnswer;
    }

    QString mNewMemo;
    // Runs while the editor is open, as another program might.
    std::function<void()> mWhileEditing;

private:
    // Only kind and title go into mAsked; the text goes into mTexts, so checks can match either
    // one.
    bool Record(const QString& inKind, const QString& inTitle, const QString& inText)
    {
        mAsked << inKind + QLatin1Char(' ') + inTitle;
        mTexts << inText;
        return mAnswer;
    }
};

// Keeps the requests and project events posted to it.
class CRecorder : public QObject
{
public:
    std::vector<std::pair<int, QString>> mRequests;
    int mHostListChanged = 0;

protected:
    // Identifies the event type by dynamic_cast; any other event is ignored.
    void customEvent(QEvent* inEvent) override
    {
        if (const auto* request = dynamic_cast<const CHostListItemSelectEvent*>(inEvent))
            mRequests.emplace_back(request->GetKind(), request->GetPath());
        if (const auto* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            if (event->GetKind() == CProjectEvent::kProjectEvent_HostListChanged)
                ++mHostListChanged;
        }
    }
};

void WriteFile(const QString& inPath, qint64 inSize)
{
    QFile file(inPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(inSize, 'x')), inSize);
}

// A small project archive: the project's folder, its ".prj" file, and the
// memo when given.
void WriteArchive(const QString& inPath, const QString& inMemo = QString())
{
    QByteArray bytes;
    // Each member is one header block followed by its data padded with zero bytes to a whole
    // block: 700 bytes of data are followed by kBlockSize - 700 % kBlockSize zeros.
    auto member = [&bytes](const std::string& inMember, const QByteArray& inData) {
        CKOBHeader header;
        header.WriteFilePath(inMember);
        header.WriteFileSize(static_cast<unsigned>(inData.size()));
        header.WriteAttribute(0xA4);
        header.WriteMTime(1173103629);
        // A name ending in '/' is written as a folder entry.
        if (inMember.back() == '/')
            header.WriteTypeFlag('5');
        // The checksum is written after the other header fields it covers.
        header.WriteCheckSum();
        bytes += QByteArray(header.GetRawData(), CKOBHeader::kBlockSize);
        bytes += inData;
        const qsizetype rest = inData.size() % CKOBHeader::kBlockSize;
        if (rest != 0)
            bytes += QByteArray(CKOBHeader::kBlockSize - rest, '\0');
    };
    member("KORVID_KX-1600/bank001/Song/", QByteArray());
    member("KORVID_KX-1600/bank001/Song/Song.prj", QByteArray(700, 'p'));
    // isNull rather than isEmpty: an empty but non-null memo still writes an empty memo member,
    // while the default leaves it out.
    if (!inMemo.isNull())
        member("KORVID_KX-1600/bank001/Song/memo.txt", inMemo.toLatin1());
    // Two zero blocks end the archive.
    bytes += QByteArray(2 * CKOBHeader::kBlockSize, '\0');
    QFile file(inPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList ChildNames(const CHostListView& inView)
{
    QStringList names;
    const CHostListItem* top = inView.TopItem();
    for (int i = 0; top != nullptr && i < top->childCount(); ++i)
        names << top->child(i)->text(0);
    // Sorted, so checks do not depend on the order of the listing.
    names.sort();
    return names;
}

// Searches only the direct children of the top item; null when nothing matches or the item is not
// a CHostListItem.
CHostListItem* Child(const CHostListView& inView, const QString& inName)
{
    CHostListItem* top = inView.TopItem();
    for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
        if (top->child(i)->text(0) == inName)
            return dynamic_cast<CHostListItem*>(top->child(i));
    }
    return nullptr;
}

class HostBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mRoot = mDir.path() + QLatin1Char('/');
        auto prompts = std::make_unique<CRecordingPrompts>();
        mPrompts = prompts.get();
        CProjectPrompts::Install(std::move(prompts));
        // An empty volume list keeps the machine's real volumes out of the menus.
        CHostBrowserMenu::SetVolumeLister([]() { return std::vector<stHostVolume>(); });
        // Marks kStoredFavorites + 1 slots invalid.
        for (unsigned slot = 0; slot < CHostBrowserMenu::kStoredFavorites + 1; ++slot)
            CKDASettings().SetFavPath(QString::fromLatin1(CKDASettings::kInvalidPath), slot);
    }

    void TearDown() override
    {
        mPanel.reset();
        CProjectPrompts::Install(nullptr);
        CHostBrowserMenu::SetVolumeLister(nullptr);
    }

    CHostListWidget& Panel()
    {
        // Built on first use with the current mRoot, so a test that changes mRoot must do it
        // before the first call.
        if (!mPanel)
            mPanel = std::make_unique<CHostListWidget>(nullptr, mRoot);
        return *mPanel;
    }
    CHostListView& View() { return *Panel().GetHostListView(); }

    void Select(const QStringList& inNames)
    {
        View().clearSelection();
        for (const QString& name : inNames) {
            CHostListItem* item = Child(View(), name);
            ASSERT_NE(item, nullptr) << name.toStdString();
            item->setSelected(true);
        }
    }

    QTemporaryDir mDir;
    QString mRoot;
    CRecordingPrompts* mPrompts = nullptr;
    std::unique_ptr<CHostListWidget> mPanel;
};

TEST_F(HostBrowserTest, ListsFoldersAndArchivesOnly)
{
    WriteFile(mRoot + "A.KOB", 100);
    WriteFile(mRoot + "b.kob", 3000);
    WriteFile(mRoot + "c.txt", 10);
    WriteFile(mRoot + ".hidden.kob", 10);
    ASSERT_TRUE(QDir(mRoot).mkdir("sub"));
    ASSERT_TRUE(QDir(mRoot).mkdir(".dotdir"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), mRoot + "link"));
    ASSERT_TRUE(QFile::link(mRoot + "b.kob", mRoot + "linked.kob"));

    // Hidden files, dot folders, symbolic links and non-archive files are left out; the .kob test
    // ignores case.
    EXPECT_EQ(ChildNames(View()), (QStringList{"A.KOB", "b.kob", "sub"}));
    const CHostListItem* top = View().TopItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), mRoot);
    EXPECT_EQ(top->GetFullName(), mRoot);

    const CHostListItem* small = Child(View(), "A.KOB");
    const CHostListItem* large = Child(View(), "b.kob");
    const CHostListItem* folder = Child(View(), "sub");
    // Sizes are whole kilobytes rounded down: 100 bytes give "0 KB" and 3000 bytes give 2 (3000 /
    // 1024 ≈ 2.93).
    EXPECT_EQ(small->text(2), "0 KB");
    EXPECT_EQ(large->text(2), "2 KB");
    // Folders show no size.
    EXPECT_EQ(folder->text(2), "");
    EXPECT_TRUE(folder->IsDirectory());
    // GetFullName gives a folder with a trailing slash, getFullPath gives it without one.
    EXPECT_EQ(folder->GetFullName(), mRoot + "sub/");
    EXPECT_EQ(View().getFullPath(folder), mRoot + "sub");
    EXPECT_EQ(large->GetFullName(), mRoot + "b.kob");
    EXPECT_EQ(QFileInfo(mRoot + "b.kob").lastModified().toString("yyyy/MM/dd, hh:mm"), large->text(1));
}

// A name the column cuts short shows whole in its tooltip.
TEST_F(HostBrowserTest, ACutNameShowsWholeInItsTooltip)
{
    const QString longName =
        QStringLiteral("Festival Main Stage Sunday Evening Headliner Multitrack With Spare Inputs And Notes.kob");
    WriteFile(mRoot + "A.kob", 100);
    WriteFile(mRoot + longName, 100);
    Panel().resize(420, 300);
    Panel().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel(), 30000));
    QCoreApplication::processEvents();

    // Same probe as in the card browser test: a help event at the middle of the name column, with
    // an empty string when no tooltip is visible.
    auto toolTip = [this](const QString& inName) {
        QTreeWidgetItem* item = Child(View(), inName);
        const QPoint at(View().header()->sectionViewportPosition(0) + View().header()->sectionSize(0) / 2,
                        View().visualItemRect(item).center().y());
        QHelpEvent event(QEvent::ToolTip, at, View().viewport()->mapToGlobal(at));
        QApplication::sendEvent(View().viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(QString(), toolTip(QStringLiteral("A.kob")));
    EXPECT_EQ(longName, toolTip(longName));
    QToolTip::hideText();
}

TEST_F(HostBrowserTest, HistoryKeepsThirtyOneFoldersAndDropsTheForwardOnes)
{
    QStringList folders;
    // 40 folders, more than the history can hold.
    for (int i = 0; i < 40; ++i) {
        const QString path = mRoot + QString::number(i) + "/";
        ASSERT_TRUE(QDir().mkpath(path));
        folders << path;
    }
    CHostListWidget& panel = Panel();
    for (const QString& folder : folders) {
        CHostListItemSelectEvent::Post(&panel, CHostListItemSelectEvent::kHostListItemSelect_OpenFolder, folder);
        QCoreApplication::sendPostedEvents(&panel);
    }
    // After 40 openings the history keeps the last kMaxHistory folders.
    EXPECT_EQ(panel.GetHistory().size(), CHostListWidget::kMaxHistory);
    EXPECT_EQ(panel.GetHistory().last(), folders.last());
    EXPECT_EQ(panel.GetCurrentDir(), folders.last());

    int steps = 0;
    while (panel.GetBackButton()->isEnabled()) {
        panel.backButtonClicked();
        ++steps;
    }
    // 30 steps back over 31 entries means the oldest nine (folders 0 to 8) were dropped, so the
    // walk ends at folders[9].
    EXPECT_EQ(steps, 30);
    EXPECT_EQ(panel.GetCurrentDir(), folders[9]);

    // 28 steps forward from folders[9] land on folders[37], so forward is still possible.
    for (int i = 0; i < 28; ++i)
        panel.forwardButtonClicked();
    EXPECT_TRUE(panel.GetForwardButton()->isEnabled());
    // Opening a folder from the middle of the history drops the forward entries and adds the new
    // folder at the end.
    CHostListItemSelectEvent::Post(&panel, CHostListItemSelectEvent::kHostListItemSelect_OpenFolder, folders[0]);
    QCoreApplication::sendPostedEvents(&panel);
    EXPECT_FALSE(panel.GetForwardButton()->isEnabled());
    EXPECT_EQ(panel.GetHistory().last(), folders[0]);
    EXPECT_EQ(panel.GetCurrentDir(), folders[0]);
}

TEST_F(HostBrowserTest, UpStopsAtTheTopOfTheFileSystem)
{
    ASSERT_TRUE(QDir(mRoot).mkdir("sub"));
    // Changed before the panel exists, so the panel opens in sub.
    mRoot += "sub/";
    CHostListWidget& panel = Panel();
    EXPECT_TRUE(panel.GetUpButton()->isEnabled());
    panel.upButtonClicked();
    EXPECT_EQ(panel.GetCurrentDir(), mDir.path() + "/");
    // Going up adds the parent as a second history entry.
    EXPECT_EQ(panel.GetHistory().size(), 2);

    panel.OpenNewHostList("/");
    EXPECT_FALSE(panel.GetUpButton()->isEnabled());
    const QStringList before = panel.GetHistory();
    // At "/" the button is disabled, and calling its handler changes neither the folder nor the
    // history.
    panel.upButtonClicked();
    EXPECT_EQ(panel.GetCurrentDir(), "/");
    EXPECT_EQ(panel.GetHistory(), before);
}

TEST_F(HostBrowserTest, RefreshOfAFolderThatWentKeepsTheOldListing)
{
    ASSERT_TRUE(QDir(mRoot).mkdir("shown"));
    mRoot += "shown/";
    WriteFile(mRoot + "a.kob", 10);
    CHostListWidget& panel = Panel();
    EXPECT_EQ(ChildNames(View()), QStringList{"a.kob"});
    ASSERT_TRUE(QDir(mRoot).removeRecursively());
    // The folder no longer exists, so the refresh keeps the old items and the current folder.
    panel.RefreshHostList();
    EXPECT_EQ(ChildNames(View()), QStringList{"a.kob"});
    EXPECT_EQ(panel.GetCurrentDir(), mRoot);

    // A history entry of a folder that has gone moves the index only.
    panel.addHistory(mDir.path() + "/gone/");
    // Recalling an entry whose folder is gone sets the index to 1 but stays in the current folder.
    panel.recallHistoryIn(1);
    EXPECT_EQ(panel.GetHistoryIndex(), 1);
    EXPECT_EQ(panel.GetCurrentDir(), mRoot);
}

TEST_F(HostBrowserTest, RenameFollowsTheArchiveRuleAndNeverReplaces)
{
    struct stCase {
        const char* mFrom;
        bool mFolder;
        const char* mTo;
        const char* mExpect; // empty: refused, nothing changes
    };
    // A name without ".kob" gets it added, and ".KOB" in capitals also gets ".kob" added; folders
    // take the name as given. A name starting with a dot, a non-ASCII name, an empty name or one
    // that would replace an existing archive is refused.
    const stCase cases[] = {
        {"one.kob", false, "new", "new.kob"},
        {"two.kob", false, "new2.kob", "new2.kob"},
        {"three.kob", false, "new.KOB", "new.KOB.kob"},
        {"dir", true, "folder", "folder"},
        {"four.kob", false, ".x", ""},
        {"five.kob", false, "caf\u00e9", ""},
        {"six.kob", false, "", ""},
        {"seven.kob", false, "eight", ""}, // eight.kob exists
    };
    WriteFile(mRoot + "eight.kob", 10);
    for (const stCase& c : cases) {
        if (c.mFolder)
            ASSERT_TRUE(QDir(mRoot).mkdir(c.mFrom));
        else
            WriteFile(mRoot + c.mFrom, 10);
    }
    CHostListView& view = View();
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mFrom);
        CHostListItem* item = Child(view, c.mFrom);
        ASSERT_NE(item, nullptr);
        // Rename is enabled on each item first, and must be off again afterwards whether or not
        // the rename was accepted.
        item->setRenameEnabled(0, true);
        view.listItemRenamed(item, 0, QString::fromUtf8(c.mTo));
        // An empty mExpect means refused, so only the old name must still exist.
        if (*c.mExpect != '\0') {
            EXPECT_FALSE(QFileInfo::exists(mRoot + c.mFrom));
            EXPECT_TRUE(QFileInfo::exists(mRoot + c.mExpect));
        } else {
            EXPECT_TRUE(QFileInfo::exists(mRoot + c.mFrom));
        }
        EXPECT_FALSE(item->renameEnabled(0));
    }
    // The archive that would have been replaced is untouched, and the user
    // was told why.
    EXPECT_EQ(QFileInfo(mRoot + "eight.kob").size(), 10);
    EXPECT_TRUE(mPrompts->mAsked.contains("Inform Rename"));
}

TEST_F(HostBrowserTest, DeleteAsksInABoxUpToTwentyAndInTheDialogAbove)
{
    for (int i = 0; i < 22; ++i)
        WriteFile(mRoot + QStringLiteral("p%1.kob").arg(i, 2, 10, QLatin1Char('0')), 10);
    ASSERT_TRUE(QDir(mRoot).mkdir("sub"));
    CHostListView& view = View();

    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("p%1.kob").arg(i, 2, 10, QLatin1Char('0'));

    mPrompts->mAnswer = false;
    Select(twenty);
    // Declining returns 0 and deletes nothing.
    EXPECT_EQ(view.deleteCurrentSelection(), 0);
    ASSERT_EQ(mPrompts->mAsked, QStringList{"Confirm Delete project"});
    // Up to twenty projects are named in the Confirm text itself, one per line after a blank line.
    EXPECT_TRUE(mPrompts->mTexts.last().startsWith("Are you sure you want to delete these projects?\n\np00.kob\n"));
    EXPECT_TRUE(QFileInfo::exists(mRoot + "p00.kob"));

    mPrompts->mAsked.clear();
    Select(twenty + QStringList{"p20.kob"});
    view.deleteCurrentSelection();
    // Twenty-one go through AskList, with the names as separate lines indented by five spaces.
    ASSERT_EQ(mPrompts->mAsked, QStringList{"AskList Delete?"});
    EXPECT_EQ(mPrompts->mTexts.last(), "Are you sure you want to delete these projects?");
    EXPECT_EQ(mPrompts->mLines.size(), 21);
    EXPECT_EQ(mPrompts->mLines.first(), "     p00.kob");

    // A folder in the selection: nothing asked, nothing deleted.
    mPrompts->mAsked.clear();
    Select({"p00.kob", "sub"});
    // A folder anywhere in the selection stops the delete before any question.
    EXPECT_EQ(view.deleteCurrentSelection(), 0);
    EXPECT_TRUE(mPrompts->mAsked.isEmpty());

    // Confirmed while one archive had already gone.
    mPrompts->mAnswer = true;
    Select({"p00.kob", "p01.kob"});
    ASSERT_TRUE(QFile::remove(mRoot + "p01.kob"));
    // With one archive already gone the result is -1, but the one still there is deleted and
    // unselected archives are left alone.
    EXPECT_EQ(view.deleteCurrentSelection(), -1);
    EXPECT_EQ(mPrompts->mTexts.last(), "Are you sure you want to delete these projects?\n\np00.kob\np01.kob\n");
    EXPECT_FALSE(QFileInfo::exists(mRoot + "p00.kob"));
    EXPECT_TRUE(QFileInfo::exists(mRoot + "p02.kob"));
}

TEST_F(HostBrowserTest, DropTargetIsTheFolderOfTheItemUnderThePointer)
{
    ASSERT_TRUE(QDir(mRoot).mkdir("sub"));
    WriteFile(mRoot + "a.kob", 10);
    CHostListView& view = View();
    // Null or the top item gives the current folder, a folder item gives that folder, and an
    // archive gives the folder it lies in.
    EXPECT_EQ(view.DropTargetFolder(nullptr), mRoot);
    EXPECT_EQ(view.DropTargetFolder(view.TopItem()), mRoot);
    EXPECT_EQ(view.DropTargetFolder(Child(view, "sub")), mRoot + "sub/");
    EXPECT_EQ(view.DropTargetFolder(Child(view, "a.kob")), mRoot);
}

TEST_F(HostBrowserTest, ClicksChooseTheSelectedFolderAndAddFavourites)
{
    ASSERT_TRUE(QDir(mRoot).mkdir("sub"));
    CRecorder recorder;
    // The view is built directly with the recorder as its event receiver, so its requests can be
    // read back.
    CHostListView view(nullptr, &recorder);
    CHostListItem* top = new CHostListItem(&view, mRoot);
    // The top item is created by hand and opened so its children are listed.
    top->setOpen(true);
    CHostListItem* sub = Child(view, "sub");
    ASSERT_NE(sub, nullptr);
    view.itemSelected(Qt::LeftButton, sub, QPoint(), 0);
    EXPECT_EQ(view.GetSelectedFolderStr(), mRoot + "sub/");
    // The menu action and the double click each post a request for the selected folder.
    view.popupMenuSelected(CHostListView::kMenu_AddToBrowserMenu);
    view.slotFolderDoubleClicked(sub);
    // The requests are posted, so they must be delivered before they are checked; they arrive as
    // kind 8, then 9.
    QCoreApplication::sendPostedEvents(&recorder);
    ASSERT_EQ(recorder.mRequests.size(), 2u);
    EXPECT_EQ(recorder.mRequests[0], std::make_pair(8, mRoot + "sub/"));
    EXPECT_EQ(recorder.mRequests[1], std::make_pair(9, mRoot + "sub/"));
}

TEST_F(HostBrowserTest, MemoRoundTripInsideAnArchive)
{
    const QString path = mRoot + "Song.kob";
    WriteArchive(path, "Old memo   ");
    QString memo;
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(path, memo));
    // Trailing spaces are trimmed when the memo is read.
    EXPECT_EQ(memo, "Old memo");

    const QString longMemo = QString(600, QLatin1Char('m'));
    ASSERT_TRUE(CHostListView::WriteArchiveMemo(path, longMemo));
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(path, memo));
    EXPECT_EQ(memo, longMemo);
    // A 600-character memo is written and read back whole, and the archive stays a whole number of
    // blocks.
    EXPECT_EQ(QFileInfo(path).size() % CKOBHeader::kBlockSize, 0);

    // One memo member, not a second beside the first.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Writing again replaces the memo member instead of adding a second one.
    EXPECT_EQ(file.readAll().count("Song/memo.txt"), 1);
    file.close();

    // An empty memo removes it; an archive without one reads as empty.
    ASSERT_TRUE(CHostListView::WriteArchiveMemo(path, QString()));
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(path, memo));
    EXPECT_EQ(memo, "");

    WriteFile(mRoot + "junk.kob", 1000);
    // 1000 bytes of 'x' are not an archive: reading fails, and a failed write leaves every byte as
    // it was.
    EXPECT_FALSE(CHostListView::ReadArchiveMemo(mRoot + "junk.kob", memo));
    const QByteArray before = [&]() {
        QFile junk(mRoot + "junk.kob");
        junk.open(QIODevice::ReadOnly);
        return junk.readAll();
    }();
    EXPECT_FALSE(CHostListView::WriteArchiveMemo(mRoot + "junk.kob", "x"));
    QFile junk(mRoot + "junk.kob");
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), before);
}

TEST_F(HostBrowserTest, EditProjectMemoThroughTheEditor)
{
    WriteArchive(mRoot + "Song.kob", "first");
    WriteFile(mRoot + "junk.kob", 1000);
    CHostListView& view = View();
    mPrompts->mNewMemo = "second";
    Select({"Song.kob"});
    view.EditProjectMemo();
    // The editor is offered the memo read from the archive, and the accepted text is written back.
    EXPECT_EQ(mPrompts->mTexts.last(), "first");
    QString memo;
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(mRoot + "Song.kob", memo));
    EXPECT_EQ(memo, "second");

    // Both archive errors are warnings.
    Select({"junk.kob"});
    view.EditProjectMemo();
    EXPECT_EQ(mPrompts->mAsked.last(), "Warn Edit Memo");
    EXPECT_EQ(mPrompts->mTexts.last(), "This appears to be an invalid project file. Unable to edit its memo.");

    // The archive spoilt while its memo is being edited.
    Select({"Song.kob"});
    // Overwrites the archive with junk while the editor is open, so the write afterwards meets a
    // damaged archive.
    mPrompts->mWhileEditing = [this]() { WriteFile(mRoot + "Song.kob", 1000); };
    view.EditProjectMemo();
    EXPECT_EQ(mPrompts->mAsked.last(), "Warn Edit Memo");
    // The archive is left as it is and the warning says what is wrong.
    EXPECT_EQ(mPrompts->mTexts.last(), "There was an error when writing the memo to the KOB file.\n\n" + mRoot +
                                           "Song.kob: a damaged block at byte 0");
}

// On a disk that fills up the archive is kept byte for byte, nothing is
// left beside it, and the warning names the archive and the reason.
TEST_F(HostBrowserTest, AMemoThatDoesNotFitKeepsTheArchive)
{
    const QString path = mRoot + "Song.kob";
    WriteArchive(path, "first");
    const QByteArray before = [&]() {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    CHostListView& view = View();
    Select({"Song.kob"});
    mPrompts->mNewMemo = "second";
    {
        // The limit set by full holds only inside this block, so the memo write cannot complete.
        NKDATest::CFileSizeLimit full(2048);
        ASSERT_TRUE(full.IsSet());
        view.EditProjectMemo();
    }
    // The only prompt is one warning, which gives the archive's path and the error text.
    ASSERT_EQ(mPrompts->mAsked, QStringList{"Warn Edit Memo"});
    EXPECT_EQ(mPrompts->mTexts.last(),
              "There was an error when writing the memo to the KOB file.\n\n" + path + ": File too large");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Hidden files are listed too, so nothing else may be left in the folder beside the archive.
    EXPECT_EQ(QDir(mRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Song.kob")});
}

// Archives of GNU tar that list the project's files one by one: the first
// member is a file, memos may sit in sub-folders too, and a file may hold
// an archive of its own. The memo read is the project's, the one written
// replaces it, and GNU tar still reads the result.
TEST_F(HostBrowserTest, MemosOfArchivesThatListTheirFiles)
{
    // Skipped when GNU tar is not installed.
    if (!NKDATest::CGnuTar::IsThere())
        GTEST_SKIP() << "no " << NKDATest::CGnuTar::kPath;
    const QString song = QStringLiteral("KORVID_KX-1600/bank001/Song/");
    const QString src = mRoot + "src/";
    ASSERT_TRUE(QDir().mkpath(src + song + "Notes"));
    const auto put = [&](const QString& inName, const QByteArray& inData) {
        QFile file(src + song + inName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(inData), inData.size());
    };
    put("Song.prj", QByteArray(700, 'p'));
    put("memo.txt", "gnu memo");
    put("Notes/memo.txt", "notes");
    // An older archive kept in the project: a header announcing more than
    // the file holds.
    CKOBHeader inner;
    inner.WriteFilePath("memo.txt");
    inner.WriteFileSize(100000);
    inner.WriteCheckSum();
    put("Old.kob", QByteArray(inner.GetRawData(), CKOBHeader::kBlockSize));

    // The memo read is only the project's own memo.txt: one in Notes alone reads as empty, and a
    // member listed first that is itself an archive does not hide the real memo.
    const struct {
        const char* what;
        QStringList files;
        QString memo;
    } cases[] = {
        {"files listed", {"Song.prj", "Notes/memo.txt", "memo.txt"}, "gnu memo"},
        {"an archive first", {"Old.kob", "memo.txt", "Song.prj"}, "gnu memo"},
        {"a sub-folder's memo only", {"Song.prj", "Notes/memo.txt"}, ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = mRoot + QStringLiteral("Song%1.kob").arg(round);
        const QString out = QStringLiteral("out%1").arg(round++);
        // ustar format, with member paths starting at the project folder under src.
        QStringList arguments = {"--format=ustar", "-cf", archive, "-C", src};
        for (const QString& file : c.files)
            arguments << song + file;
        ASSERT_TRUE(NKDATest::CGnuTar::Run(mRoot, arguments));

        QString memo;
        ASSERT_TRUE(CHostListView::ReadArchiveMemo(archive, memo));
        EXPECT_EQ(memo, c.memo);
        ASSERT_TRUE(CHostListView::WriteArchiveMemo(archive, "edited"));
        ASSERT_TRUE(CHostListView::ReadArchiveMemo(archive, memo));
        EXPECT_EQ(memo, "edited");

        QByteArray listing;
        QByteArray errors;
        EXPECT_TRUE(NKDATest::CGnuTar::Run(mRoot, {"-tvf", archive}, &listing, &errors)) << errors.toStdString();
        EXPECT_EQ(errors, QByteArray());
        // After the write, the listing holds the project's memo exactly once.
        EXPECT_EQ(listing.count(QString(song + "memo.txt\n").toLatin1()), 1) << listing.toStdString();
        ASSERT_TRUE(QDir(mRoot).mkdir(out));
        EXPECT_TRUE(NKDATest::CGnuTar::Run(mRoot, {"-xf", archive, "-C", out}, nullptr, &errors))
            << errors.toStdString();
        // A missing file reads as "(missing)", so an absent file differs from an empty one.
        const auto extracted = [&](const QString& inName) {
            QFile file(mRoot + out + "/" + song + inName);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        };
        EXPECT_EQ(extracted("memo.txt"), QByteArray("edited"));
        // The memo in Notes is kept when the archive had it and is never added when it did not.
        EXPECT_EQ(extracted("Notes/memo.txt"),
                  c.files.contains("Notes/memo.txt") ? QByteArray("notes") : QByteArray("(missing)"));
        EXPECT_EQ(extracted("Song.prj"), QByteArray(700, 'p'));
    }
}

TEST_F(HostBrowserTest, FavouritesAreKeptWithoutStaleSlots)
{
    QStringList folders;
    for (int i = 0; i < 3; ++i) {
        folders << mRoot + QStringLiteral("fav%1/").arg(i);
        ASSERT_TRUE(QDir().mkpath(folders.last()));
        CKDASettings().SetFavPath(folders.last(), static_cast<unsigned>(i));
    }
    // The first favourite's folder is removed before the menu loads.
    ASSERT_TRUE(QDir(folders[0]).removeRecursively());
    {
        CHostBrowserMenu menu(nullptr, nullptr);
        // A favourite whose folder is gone is left out, and the rest keep their order.
        EXPECT_EQ(menu.GetFavorites(), (QStringList{folders[1], folders[2]}));
        // Storing packs the remaining favourites into the first slots and marks the next slot
        // invalid.
        menu.StoreFavMenu();
    }
    CKDASettings settings;
    EXPECT_EQ(settings.GetFavPath(0), folders[1]);
    EXPECT_EQ(settings.GetFavPath(1), folders[2]);
    EXPECT_EQ(settings.GetFavPath(2), CKDASettings::kInvalidPath);

    CHostBrowserMenu menu(nullptr, nullptr);
    EXPECT_EQ(menu.GetFavorites(), (QStringList{folders[1], folders[2]}));
    // Adding a favourite that is already there adds it again, giving three.
    menu.AddFavItem(folders[1]); // the view's request may repeat one
    EXPECT_EQ(menu.GetFavorites().size(), 3);
    // Removing all favourites also marks the stored slots invalid.
    menu.removeAllFavs();
    EXPECT_TRUE(menu.GetFavorites().isEmpty());
    for (unsigned slot = 0; slot < 3; ++slot)
        EXPECT_EQ(CKDASettings().GetFavPath(slot), CKDASettings::kInvalidPath);
}

TEST_F(HostBrowserTest, PlacesAreFoundByTheirOwnEntryNotByTitle)
{
    const QString volume = mRoot + "vol/";
    ASSERT_TRUE(QDir().mkpath(volume));
    CHostBrowserMenu::SetVolumeLister([volume]() {
        // Three volumes share one path; the dotted name is left out, so the title counts 2.
        return std::vector<stHostVolume>{{"Home", volume}, {"Data.1", volume}, {".hidden", volume}};
    });
    CRecorder panel;
    CHostBrowserMenu menu(nullptr, &panel);
    EXPECT_EQ(menu.GetVolumeMenu()->title(), "Volumes(2)");
    QAction* homeVolume = nullptr;
    for (QAction* action : menu.GetVolumeMenu()->actions()) {
        if (action->text() == "Home")
            homeVolume = action;
    }
    ASSERT_NE(homeVolume, nullptr);
    // Choosing the Home entry posts kind 9 with that volume's path, as the entry's own request
    // even though another volume has the same path.
    menu.itemSelected(homeVolume);
    QCoreApplication::sendPostedEvents(&panel);
    ASSERT_EQ(panel.mRequests.size(), 1u);
    EXPECT_EQ(panel.mRequests[0], std::make_pair(9, volume));
    // The chosen volume shows up as the menu's first action.
    EXPECT_EQ(menu.actions().first()->text(), "Home");
}

} // namespace
