// The browsers in the main window, driven as a user drives them.
#include "CFListView.h"
#include "HostListItem.h"
#include "HostListView.h"
#include "HostListWidget.h"
#include "MainWindowFixture.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using namespace NKDATest;

namespace {

// Says yes to every question of the card services.
class CYesPrompts : public CProjectPrompts
{
public:
    // Every question is answered yes, so backups and restores run without stopping at a dialog.
    bool Ask(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    bool AskList(QWidget*, const QString&, const QString&, const QStringList&, bool) override { return true; }
    // Messages are only recorded, so a test can check afterwards that none, or exactly one, was
    // shown.
    void Inform(QWidget*, const QString&, const QString& inText) override { mShown << inText; }
    void Critical(QWidget*, const QString&, const QString& inText) override { mShown << inText; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return true; }

    QStringList mShown;
};

class BrowserWindowTest : public CMainWindowFixture
{
protected:
    void SetUp() override
    {
        CMainWindowFixture::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        // The host browser starts in the last used path, so new archives appear in the temporary
        // folder. The trailing slash matches the form GetCurrentDir returns, as the backup test
        // checks.
        CKDASettings().SetLastUsedPath(mFolder.path() + QStringLiteral("/"));
        auto prompts = std::make_unique<CYesPrompts>();
        // A raw pointer is kept to read mShown, while CProjectPrompts takes ownership of the
        // object.
        mProjectPrompts = prompts.get();
        CProjectPrompts::Install(std::move(prompts));
    }

    void TearDown() override
    {
        // The base teardown runs while the yes-saying prompts are still installed, so anything it
        // triggers is still answered by them.
        CMainWindowFixture::TearDown();
        CProjectPrompts::Install(nullptr);
    }

    // One console with a card, found, read and shown as the current one.
    void StartWithCard(const CSimulatedCardModel& inCard)
    {
        CSimulatedConsole& console = mSim.Start(stConsoleConfig());
        mCard = &console.AddService<CSimulatedCard>(inCard);
        MakeWindow();
        mToken = FindConsoles(1).at(0);
        // Sends the project manager's events to the new window.
        CProjectManager::Instance().SetEventReceivers(nullptr, mWindow.get());
        // Requests the card information, then waits for both a valid card and status 0, which
        // these tests treat as the end of a transfer.
        ASSERT_TRUE(CProjectManager::Instance().RequestCFInfo(mToken, 0));
        ASSERT_TRUE(WaitUntil([this] { return CProjectManager::Instance().HasValidCF(mToken); }, 20000));
        ASSERT_TRUE(WaitUntil([this] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 20000));
        // Only once the card is read is the window pointed at the console and its card list built,
        // so the list holds the card's projects.
        mWindow->SetCurrentMixerToken(mToken);
        mWindow->SetupMixerCFListView();
    }

    CCFListView& CardBrowser() { return *dynamic_cast<CCFListView*>(mWindow->GetCardBrowserWidget()); }
    CHostListWidget& HostBrowser() { return *dynamic_cast<CHostListWidget*>(mWindow->GetHostBrowserWidget()); }

    QTreeWidgetItem* CardItem(const QString& inName)
    {
        // Looks only among the direct children of the first top-level item, and returns nullptr
        // when that item is missing or no child has the name.
        QTreeWidgetItem* root = CardBrowser().topLevelItem(0);
        for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == inName)
                return root->child(i);
        }
        return nullptr;
    }

    QTemporaryDir mFolder;
    CSimulatedCard* mCard = nullptr;
    tToken mToken = kNoToken;
    CYesPrompts* mProjectPrompts = nullptr;
};

TEST_F(BrowserWindowTest, ALongArchiveNameIsElidedAndDateAndSizeStayInSight)
{
    const QString name =
        QStringLiteral("Rehearsal for the Sunday evening concert, second half, with the guest choir and strings.kob");
    QFile archive(mFolder.path() + QLatin1Char('/') + name);
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // 4096 bytes give the archive a non-empty size column to measure.
    ASSERT_EQ(4096, archive.write(QByteArray(4096, 'x')));
    archive.close();
    MakeWindow();
    mWindow->ReadAndSetWindowSettings();
    mWindow->show();
    ASSERT_TRUE(WaitUntil([this] { return mWindow->isVisible(); }));
    // Lets pending layout work run before the columns are measured.
    QCoreApplication::processEvents();

    CHostListView& view = *HostBrowser().GetHostListView();
    const QTreeWidgetItem* item = view.TopItem()->child(0);
    ASSERT_NE(nullptr, item);
    ASSERT_EQ(name, item->text(0));
    // The date and size columns must lie wholly inside the viewport's width and be at least as
    // wide as their text.
    const int visible = view.viewport()->width();
    for (int column : {1, 2}) {
        const int left = view.header()->sectionViewportPosition(column);
        const int width = view.header()->sectionSize(column);
        EXPECT_GE(left, 0) << column;
        EXPECT_LE(left + width, visible) << column;
        // Whole, not squeezed.
        EXPECT_GE(width, view.fontMetrics().horizontalAdvance(item->text(column))) << column;
    }
    // The name takes the rest, and is shortened to fit it.
    EXPECT_EQ(view.header()->sectionViewportPosition(1), view.header()->sectionSize(0));
    EXPECT_LT(view.header()->sectionSize(0), view.fontMetrics().horizontalAdvance(name));
    // A scroll range of 0 means nothing sticks out to the right.
    EXPECT_EQ(0, view.horizontalScrollBar()->maximum());
}

TEST_F(BrowserWindowTest, BackupButtonPutsTheSelectedProjectIntoTheHostFolder)
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show");
    card.AddProject("Other");
    StartWithCard(card);
    EXPECT_EQ(HostBrowser().GetCurrentDir(), mFolder.path() + "/");

    QTreeWidgetItem* item = CardItem("Live Show");
    ASSERT_NE(item, nullptr);
    item->setSelected(true);
    // Only "Live Show" is selected, so no archive of "Other" may appear.
    mWindow->GetBackupButton()->click();

    const QString archive = mFolder.path() + "/Live Show.kob";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(archive); }, 30000));
    // The archive file can exist before the transfer ends, so status 0 is waited for as well.
    ASSERT_TRUE(WaitUntil([&] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 30000));
    EXPECT_FALSE(QFileInfo::exists(mFolder.path() + "/Other.kob"));
    // No message may have been shown, and on failure the recorded messages are printed.
    EXPECT_TRUE(mProjectPrompts->mShown.isEmpty()) << mProjectPrompts->mShown.join('\n').toStdString();

    // The host browser lists the new archive once it has been told.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const CHostListItem* top = HostBrowser().GetHostListView()->TopItem();
            return top != nullptr && top->childCount() == 1 && top->child(0)->text(0) == "Live Show.kob";
        },
        20000));
}

TEST_F(BrowserWindowTest, AnArchiveDroppedOnTheCardIsRestored)
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show");
    StartWithCard(card);
    // The archive is made through the project manager and then renamed, so the restore below must
    // use the file's name, Encore.
    CProjectManager::Instance().BackupProjects(mToken, {QStringLiteral("Live Show")}, mFolder.path());
    const QString archive = mFolder.path() + "/Live Show.kob";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(archive); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 30000));
    ASSERT_TRUE(QFile::rename(archive, mFolder.path() + "/Encore.kob"));
    // Live Show is removed from the card and the card is read again, so the count of one project
    // at the end proves a single restore.
    mCard->EditModel([](CSimulatedCardModel& ioCard) { ioCard.RemoveProject("Live Show"); });
    ASSERT_TRUE(CProjectManager::Instance().RequestCFInfo(mToken, 0));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CProjectManager::Instance().GetStatus(mToken) == 0 &&
                   CProjectManager::Instance().HasValidCF(mToken) &&
                   !CProjectManager::Instance().GetProjectEntryList(mToken).contains("Live Show");
        },
        20000));
    // Rebuilds the card list from the card as read again, before the drop.
    mWindow->SetupMixerCFListView();

    // Only the archive of the dropped pair is restored, under its file's name.
    HostBrowser().RefreshHostList();
    // x.txt is never created; it is in the drop only to check that a non-archive is passed over.
    CardBrowser().RestoreDropped(
        {QUrl::fromLocalFile(mFolder.path() + "/Encore.kob"), QUrl::fromLocalFile(mFolder.path() + "/x.txt")});
    ASSERT_TRUE(WaitUntil([&] { return mCard->GetModel().FindProject("Encore") != nullptr; }, 30000))
        << mProjectPrompts->mShown.join('\n').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 30000));
    EXPECT_EQ(mCard->GetModel().mProjects.size(), 1u);
}

TEST_F(BrowserWindowTest, CardProjectsDroppedOnAHostFolderAreBackedUpIntoIt)
{
    ASSERT_TRUE(QDir(mFolder.path()).mkdir("Shows"));
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show");
    card.AddProject("Other");
    StartWithCard(card);
    // Both projects are selected, so both must be backed up.
    CardItem("Live Show")->setSelected(true);
    CardItem("Other")->setSelected(true);

    CHostListView& view = *HostBrowser().GetHostListView();
    const CHostListItem* shows = nullptr;
    for (int i = 0; i < view.TopItem()->childCount(); ++i) {
        if (view.TopItem()->child(i)->text(0) == "Shows")
            shows = dynamic_cast<const CHostListItem*>(view.TopItem()->child(i));
    }
    ASSERT_NE(shows, nullptr);
    // Backs up into the Shows folder item rather than into the browser's current folder.
    view.BackupCardSelection(shows);
    // Waiting on one archive and then on status 0 means the whole transfer has finished before the
    // other archive is checked.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(mFolder.path() + "/Shows/Other.kob"); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return CProjectManager::Instance().GetStatus(mToken) == 0; }, 30000));
    EXPECT_TRUE(QFileInfo::exists(mFolder.path() + "/Shows/Live Show.kob"));
    EXPECT_FALSE(QFileInfo::exists(mFolder.path() + "/Other.kob"));
}

// Projects of the card dragged back onto the card: the drag names no file, and
// the drop must not restore whatever the host browser has selected. The same
// empty drop from another program does restore that selection.
TEST_F(BrowserWindowTest, CardProjectsDroppedBackOnTheCardRestoreNothing)
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show");
    StartWithCard(card);
    // An archive whose restore is refused at once, with a message: the sign
    // that a restore was asked for.
    QFile archive(mFolder.path() + QStringLiteral("/Caf\u00e9.kob"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();
    HostBrowser().RefreshHostList();
    CHostListView& view = *HostBrowser().GetHostListView();
    // Selects every host entry, and the check after it shows that the archive is the only one.
    for (int i = 0; i < view.TopItem()->childCount(); ++i)
        view.TopItem()->child(i)->setSelected(true);
    ASSERT_EQ(1, view.GetSelectedItemList().size());

    QWidget* viewport = CardBrowser().viewport();
    const QPoint at = CardBrowser().visualItemRect(CardItem("Live Show")).center();
    auto dropOnCard = [&]() {
        // Empty uri-list data means the drop names no file; the lambda reports whether either the
        // enter or the drop event was accepted.
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QByteArray());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        return enter.isAccepted() || drop.isAccepted();
    };

    // The card's own drag, as it starts one: dropped while it runs, then
    // ended with Escape.
    bool dropped = false;
    bool accepted = true;
    // QPointer becomes null if the drag is deleted before the timer fires; the drop is then
    // skipped and the test fails on dropped.
    QPointer<QDrag> drag = new QDrag(viewport);
    QMimeData* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), QByteArray());
    drag->setMimeData(data);
    // exec runs its own event loop, so this zero-delay timer fires while the drag is running; the
    // drop is made then, and Escape ends the drag.
    QTimer::singleShot(0, viewport, [&]() {
        if (drag.isNull())
            return;
        dropped = true;
        accepted = dropOnCard();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &escape);
    });
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    ASSERT_TRUE(dropped);
    // During the card's own drag the drop is refused, and no message appears.
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(mProjectPrompts->mShown.isEmpty()) << mProjectPrompts->mShown.join('\n').toStdString();

    // With no drag running, the same drop is accepted and restores the host selection, which
    // produces the one refusal message.
    EXPECT_TRUE(dropOnCard());
    ASSERT_EQ(1, mProjectPrompts->mShown.size());
    EXPECT_TRUE(mProjectPrompts->mShown.first().contains(QStringLiteral("is invalid")))
        << mProjectPrompts->mShown.first().toStdString();
}

} // namespace
