#include "FirmwareFixture.h"

#include "ArrowButton.h"
#include "FirmwareWindow.h"
#include "ProgressUpdateEvent.h"
#include "ProgressWidget.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

using namespace NKDATest;
namespace W = NS_FirmwareWidget;

namespace {

// The window with its boxes replaced, and its labels by position.
class CWindowUnderTest
{
public:
    CWindowUnderTest() : mWindow(new CFirmwareWindow(nullptr, Qt::Dialog))
    {
        mWindow->SetWarningHandler([this](const QString& inText) { mWarnings << inText; });
        mWindow->SetConfirmHandler([this](const QString& inText) {
            mConfirms << inText;
            return mConfirmAnswer;
        });
    }
    // The update reports to the window's progress from the event queue's
    // thread until the manager ends: it ends first, as at the application's
    // quit.
    ~CWindowUnderTest() { CFirmwareManager::Destroy(); }

    CFirmwareWindow& operator*() { return *mWindow; }
    CFirmwareWindow* operator->() { return mWindow.get(); }

    // The label at a position of a group box (the information box has no
    // title).
    QLabel* Label(const QString& inGroup, const QPoint& inAt) const
    {
        for (QGroupBox* box : mWindow->findChildren<QGroupBox*>()) {
            if (box->title() != inGroup)
                continue;
            for (QLabel* label : box->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (label->geometry().topLeft() == inAt)
                    return label;
            }
        }
        return nullptr;
    }
    QString Text(const QString& inGroup, const QPoint& inAt) const
    {
        QLabel* label = Label(inGroup, inAt);
        return label ? label->text() : QStringLiteral("<no label>");
    }
    QString FileRow1() const { return Text(QStringLiteral("File Status"), {10, 20}); }
    QString FileVersion() const { return Text(QStringLiteral("File Status"), {120, 20}); }
    QString FileRow2() const { return Text(QStringLiteral("File Status"), {10, 50}); }
    QString MixerFirmware() const { return Text(QString(), {160, 50}); }
    QString MixerBootLoader() const { return Text(QString(), {360, 50}); }
    QString FileFirmware() const { return Text(QString(), {160, 80}); }
    QString FileBootLoader() const { return Text(QString(), {360, 80}); }
    QLabel* FirmwareDownload() const { return Label(QString(), {160, 110}); }
    QLabel* BootLoaderDownload() const { return Label(QString(), {360, 110}); }
    QPushButton* Button(const QString& inText) const
    {
        for (QPushButton* button : mWindow->findChildren<QPushButton*>()) {
            if (button->text() == inText)
                return button;
        }
        return nullptr;
    }

    void Drop(QMimeData* inData)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, inData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mWindow.get(), &enter);
        mEnterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, inData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mWindow.get(), &drop);
        delete inData;
    }

    std::unique_ptr<CFirmwareWindow> mWindow;
    QStringList mWarnings;
    QStringList mConfirms;
    bool mConfirmAnswer = true;
    bool mEnterAccepted = false;
};

QMimeData* Files(const QStringList& inPaths, bool inTextFirst = false)
{
    QMimeData* data = new QMimeData();
    if (inTextFirst)
        data->setData(QStringLiteral("text/plain"), QByteArray("files"));
    QList<QUrl> urls;
    for (const QString& path : inPaths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Holds back the changes posted to a window, then lets them through in the
// order they came: the window has not yet seen what the service already did.
class CHeldUpdates : public QObject
{
public:
    bool eventFilter(QObject* inObject, QEvent* inEvent) override
    {
        const auto* update = dynamic_cast<const CProgressUpdateEvent*>(inEvent);
        if (!mHolding || update == nullptr)
            return false;
        mHeld.push_back({inObject, update->GetKind(), update->GetText(), update->GetPercent(), update->GetFlag()});
        return true;
    }
    void Release()
    {
        mHolding = false;
        ReleaseBefore(mHeld.size());
    }
    // Lets through what came before the first change showing inText, and
    // keeps holding that one and everything after it. False when no such
    // change has come yet.
    bool ReleaseBeforeText(const std::string& inText)
    {
        for (size_t i = 0; i < mHeld.size(); ++i) {
            if (mHeld[i].mKind == CProgressUpdateEvent::kProgressUpdate_Text && mHeld[i].mText == inText) {
                ReleaseBefore(i);
                return true;
            }
        }
        return false;
    }

    bool mHolding = true;

private:
    struct stHeld {
        QObject* mTo;
        CProgressUpdateEvent::tKind mKind;
        std::string mText;
        float mPercent;
        bool mFlag;
    };

    // Sent, not posted: they reach the window at once, past the filter.
    void ReleaseBefore(size_t inEnd)
    {
        const bool holding = mHolding;
        mHolding = false;
        for (size_t i = 0; i < inEnd; ++i) {
            CProgressUpdateEvent update(mHeld[i].mKind, mHeld[i].mText, mHeld[i].mPercent, mHeld[i].mFlag);
            QCoreApplication::sendEvent(mHeld[i].mTo, &update);
        }
        mHeld.erase(mHeld.begin(), mHeld.begin() + static_cast<std::ptrdiff_t>(inEnd));
        mHolding = holding;
    }

    std::vector<stHeld> mHeld;
};

} // namespace

TEST_F(CFirmwareFixture, WindowLabelsForNoInvalidMismatchingAndMatchingImages)
{
    stConsoleConfig config;
    config.mFirmwareBuildId = 0; // shows as Unknown
    config.mBootLoaderVersion = "1.01";
    Start(config);
    CWindowUnderTest window;
    window->show();
    EXPECT_EQ(mToken, window->GetTargetMixer());
    EXPECT_EQ(W::kNoFileSelected, window.FileRow1());
    EXPECT_EQ(W::kNoFileSelected, window.FileFirmware());
    EXPECT_EQ(QString(), window.FileRow2());
    EXPECT_EQ(QStringLiteral("1.50 (Unknown)"), window.MixerFirmware());
    EXPECT_EQ(QStringLiteral("BL1.01 (1656)"), window.MixerBootLoader());
    EXPECT_EQ(QStringLiteral("1.50"), window.Text(QStringLiteral("Mixer Status"), {355, 18}));
    EXPECT_EQ(QStringLiteral("N/A"), window.FirmwareDownload()->text());
    EXPECT_FALSE(window.Button(QStringLiteral("Update"))->isEnabled());
    EXPECT_EQ(1, window->findChild<QComboBox*>()->count());

    // Not an image at all.
    const QString bad = mFolder.path() + QStringLiteral("/bad.kup");
    ASSERT_TRUE(WriteFileBytes(bad.toStdString(), {'n', 'o'}));
    EXPECT_EQ(0, window->SetKUPFile(bad));
    EXPECT_EQ(QStringList{W::kInvalidKUPFile}, window.mWarnings);
    EXPECT_EQ(QStringLiteral("Version:"), window.FileRow1());
    EXPECT_EQ(QStringLiteral("Location:"), window.FileRow2());
    EXPECT_EQ(W::kInvalidKUPFile, window.FileVersion());
    EXPECT_EQ(W::kInvalidKUPFile, window.FileFirmware());
    EXPECT_EQ(QString(), window.FileBootLoader());

    // Another model's image: taken, with a warning.
    stTestFirmware other = StandardImage();
    other.mHeader.mMemberCodeLS = 7;
    window.mWarnings.clear();
    EXPECT_EQ(1, window->SetKUPFile(QString::fromStdWString(WriteImage(other, "other.kup"))));
    EXPECT_EQ(QStringList{W::kFileNotForKX1600}, window.mWarnings);
    EXPECT_EQ(W::kFileNotForKX1600, window.FileVersion());
    EXPECT_EQ(W::kFileNotForKX1600, window.FileFirmware());
    EXPECT_FALSE(window.Button(QStringLiteral("Update"))->isEnabled());

    // The console's image, its build number 0 shown as its date.
    stTestFirmware image = StandardImage();
    image.mHeader.mOSBuild = 0;
    window.mWarnings.clear();
    const QString path = QString::fromStdWString(WriteImage(image));
    EXPECT_EQ(1, window->SetKUPFile(path));
    EXPECT_TRUE(window.mWarnings.isEmpty());
    EXPECT_EQ(QStringLiteral("1.60"), window.FileVersion());
    EXPECT_EQ(path, window.Text(QStringLiteral("File Status"), {120, 57}));
    EXPECT_EQ(QStringLiteral("1.60 (17 May 2008 1:05PM)"), window.FileFirmware());
    EXPECT_EQ(QStringLiteral("BL1.02 (17 May 2008 1:05PM)"), window.FileBootLoader());
    // Build 0 against the console's 0: the same; BL1.02 against 1.01: newer.
    EXPECT_EQ(QStringLiteral("Not Required"), window.FirmwareDownload()->text());
    EXPECT_EQ(QColor(Qt::black), window.FirmwareDownload()->palette().color(QPalette::WindowText));
    EXPECT_EQ(QStringLiteral("Required"), window.BootLoaderDownload()->text());
    EXPECT_EQ(QColor(Qt::red), window.BootLoaderDownload()->palette().color(QPalette::Inactive, QPalette::WindowText));
    EXPECT_TRUE(window.Button(QStringLiteral("Update"))->isEnabled());

    // Not a firmware image's name: refused, the selection stays.
    window.mWarnings.clear();
    EXPECT_EQ(0, window->SetKUPFile(QStringLiteral("/tmp/readme.txt")));
    EXPECT_EQ(QStringList{W::kNotAKUPFile}, window.mWarnings);
    EXPECT_EQ(path, window->GetKUPFile());
    EXPECT_EQ(0, window->SetKUPFile(QString()));
    EXPECT_EQ(path, window->GetKUPFile());
}

// Versions come from the console and the image file, the path from the
// user's disk: every label shows them as they are, never as markup.
TEST_F(CFirmwareFixture, WindowShowsConsoleAndFileTextsAsTheyAre)
{
    stConsoleConfig config;
    config.mFirmwareVersion = "<i>1.50</i>";
    config.mBootLoaderVersion = "<b>BL1.02</b>";
    Start(config);
    CWindowUnderTest window;
    window->show();
    stTestFirmware image = StandardImage();
    image.mHeader.mOSVersion = u"<i>1.60</i>";
    const QString path = QString::fromStdWString(WriteImage(image, "<font size=6>fw.kup"));
    ASSERT_EQ(1, window->SetKUPFile(path));
    EXPECT_EQ(QStringLiteral("<i>1.60</i>"), window.FileVersion());
    EXPECT_EQ(path, window.Text(QStringLiteral("File Status"), {120, 57}));
    int marked = 0;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().contains(QLatin1Char('<')))
            continue;
        ++marked;
        EXPECT_EQ(Qt::PlainText, label->textFormat()) << label->text().toStdString();
    }
    // The console's three, the file's version twice and its location.
    EXPECT_EQ(6, marked);
}

TEST_F(CFirmwareFixture, WindowRecommendationsAndVersionLabels)
{
    Start(); // build 0x12345 = 74565, boot loader BL1.02 build 0x678 = 1656
    CWindowUnderTest window;
    window->show();
    EXPECT_EQ(QStringLiteral("1.50 (74565)"), window.MixerFirmware());
    EXPECT_EQ(QStringLiteral("BL1.02 (1656)"), window.MixerBootLoader());
    struct stCase {
        uint32_t mBuild;
        const char16_t* mBootLoader;
        const char* mFirmwareText;
        Qt::GlobalColor mFirmwareColour;
        const char* mBootLoaderText;
    };
    for (const stCase& c : {stCase{0x12346, u"BL1.02", "Required", Qt::red, "Not Required"},
                            stCase{0x12345, u"1.03", "Not Required", Qt::black, "Required"},
                            stCase{0x12344, u"BL1.01", "Not Recommended", Qt::red, "Not Recommended"}}) {
        stTestFirmware image = StandardImage();
        image.mHeader.mOSBuild = c.mBuild;
        image.mHeader.mBootLoaderVersion = c.mBootLoader;
        ASSERT_EQ(1, window->SetKUPFile(QString::fromStdWString(WriteImage(image))));
        EXPECT_EQ(QString::fromLatin1(c.mFirmwareText), window.FirmwareDownload()->text());
        EXPECT_EQ(QColor(c.mFirmwareColour), window.FirmwareDownload()->palette().color(QPalette::WindowText));
        EXPECT_EQ(QString::fromLatin1(c.mBootLoaderText), window.BootLoaderDownload()->text());
        EXPECT_EQ(QStringLiteral("BL1.") + QString::fromStdU16String(c.mBootLoader).right(2) + QStringLiteral(" (") +
                      QString::number(c.mBuild) + QStringLiteral(")"),
                  window.FileBootLoader());
    }
}

TEST_F(CFirmwareFixture, WindowDropsAndNames)
{
    Start();
    CWindowUnderTest window;
    window->show();
    const QString dir = mFolder.path();
    const QString image = QString::fromStdWString(WriteImage(StandardImage(), "image.KUP.txt"));
    const QString real = QString::fromStdWString(WriteImage(StandardImage(), "real.Kup"));
    const QString second = QString::fromStdWString(WriteImage(StandardImage(), "second.kup"));
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("x.kup")));
    ASSERT_TRUE(QFile::link(real, dir + QStringLiteral("/link.kup")));

    // A name that contains ".kup" is accepted when chosen...
    EXPECT_EQ(1, window->SetKUPFile(image));
    // ...but a drop needs the ending.
    window.Drop(Files({image}));
    EXPECT_TRUE(window.mEnterAccepted);
    EXPECT_EQ(QStringList{W::kNoKUPFileFound}, window.mWarnings);
    EXPECT_EQ(image, window->GetKUPFile());

    struct stCase {
        QStringList mFiles;
        bool mTextFirst;
        QString mWarning;
        QString mSelected;
    };
    const std::vector<stCase> cases = {
        {{dir + QStringLiteral("/x.kup")}, false, W::kNotAFile, image},
        {{image, real, second}, false, QString(), real},
        // Formats in another order, as file managers offer them.
        {{second}, true, QString(), second},
        {{dir + QStringLiteral("/link.kup")}, false, QString(), real},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mFiles.join(QLatin1Char(' ')).toStdString());
        window.mWarnings.clear();
        window.Drop(Files(c.mFiles, c.mTextFirst));
        EXPECT_EQ(c.mWarning.isEmpty() ? QStringList() : QStringList{c.mWarning}, window.mWarnings);
        EXPECT_EQ(QFileInfo(c.mSelected).canonicalFilePath(), QFileInfo(window->GetKUPFile()).canonicalFilePath());
    }

    // Text that is no file list; a list of remote addresses changes nothing.
    window.mWarnings.clear();
    QMimeData* text = new QMimeData();
    text->setText(QStringLiteral("hello"));
    window.Drop(text);
    EXPECT_EQ(QStringList{W::kNotAFile}, window.mWarnings);
    window.mWarnings.clear();
    QMimeData* remote = new QMimeData();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/fw.kup"))});
    window.Drop(remote);
    EXPECT_TRUE(window.mWarnings.isEmpty());
}

TEST_F(CFirmwareFixture, WindowMoreInfoOpensAndCloses)
{
    Start();
    CWindowUnderTest window;
    window->show();
    EXPECT_EQ(QSize(600, 290), window->size());
    QGroupBox* info = nullptr;
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) {
        if (box->title().isEmpty())
            info = box;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->isVisible());
    CArrowButton* arrow = window->findChild<CArrowButton*>();
    ASSERT_NE(arrow, nullptr);
    arrow->click();
    EXPECT_TRUE(arrow->GetStatus());
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(QSize(600, 510), window->size());
    QPushButton* close = window.Button(QStringLiteral("Close"));
    EXPECT_EQ(QPoint(10, 456), close->parentWidget()->pos());
    // Without Shift the check box stays hidden.
    EXPECT_FALSE(window->findChild<QCheckBox*>()->isVisible());
    arrow->click();
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(QSize(600, 290), window->size());
    EXPECT_EQ(QPoint(10, 236), close->parentWidget()->pos());
}

// From the window: the warning before writing the boot loader, closing
// refused while the update runs, and the whole update with both reboots.
TEST_F(CFirmwareFixture, WindowUpdatesTheConsole)
{
    stConsoleConfig config;
    config.mBootLoaderVersion = "BL1.01";
    Start(config);
    CWindowUnderTest window;
    window->show();
    ASSERT_EQ(1, window->SetKUPFile(QString::fromStdWString(WriteImage(StandardImage()))));
    QPushButton* update = window.Button(QStringLiteral("Update"));
    ASSERT_TRUE(update->isEnabled());

    window.mConfirmAnswer = false;
    update->click();
    EXPECT_EQ(QStringList{W::kBootLoaderWarningString}, window.mConfirms);
    EXPECT_FALSE(CFirmwareManager::IsUpgrading());

    window.mConfirmAnswer = true;
    update->click();
    ASSERT_TRUE(CFirmwareManager::IsUpgrading());
    EXPECT_FALSE(update->isEnabled());
    CProgressWidget* progress = window->GetProgressWidget();
    EXPECT_TRUE(WaitUntil([&]() { return progress->isVisible(); }));
    EXPECT_FALSE(window->close());
    window.Button(QStringLiteral("Close"))->click();
    EXPECT_TRUE(window->isVisible());

    CFirmwareReceiver* receiver = CFirmwareManager::Instance()->GetReceiver();
    ASSERT_TRUE(WaitForState(*receiver, kFirmwareState_Succeeded));
    EXPECT_EQ(ExpectedRange(StandardImage(), true, nullptr), mFirmware->GetFlashedImage());
    // At 100 % the firmware-mode progress window hides itself and reports
    // the completed update to the application.
    ASSERT_TRUE(WaitUntil([&]() { return !progress->isVisible(); }));
    EXPECT_EQ(100, progress->findChild<QProgressBar*>()->value());
    EXPECT_TRUE(window->close());
}

// Cancel pressed as the flash begins, before the window has learnt that it
// cannot be cancelled: the download refuses it, and the window keeps showing
// the flash, its Cancel disabled.
TEST_F(CFirmwareFixture, WindowKeepsShowingAFlashThatRefusedACancel)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mFirmware->StallFlashAt(50);
    CWindowUnderTest window;
    window->show();
    ASSERT_EQ(1, window->SetKUPFile(QString::fromStdWString(WriteImage(StandardImage()))));
    // Held from the start, so that however fast the download runs, the
    // window sees it up to the flash and no further.
    CProgressWidget* progress = window->GetProgressWidget();
    CHeldUpdates held;
    progress->installEventFilter(&held);
    window.Button(QStringLiteral("Update"))->click();
    CFirmwareReceiver* receiver = CFirmwareManager::Instance()->GetReceiver();
    ASSERT_TRUE(WaitForState(*receiver, kFirmwareState_Burning));
    ASSERT_TRUE(WaitUntil([&]() { return held.ReleaseBeforeText(NS_FirmwareReceiver::kBurning); }));
    ASSERT_TRUE(progress->isVisible());
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    // The download looks at the cancel on its next tick.
    PostTick(0);
    ASSERT_TRUE(mHost.DrainQueue());
    window->TimerUpdate();
    EXPECT_TRUE(progress->isVisible());

    held.Release();
    QCoreApplication::sendPostedEvents(progress);
    window->TimerUpdate();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(progress->AbortRequested());
    EXPECT_EQ(QString::fromLatin1(NS_FirmwareReceiver::kBurning), progress->findChild<QLabel*>()->text());
    EXPECT_EQ(kFirmwareState_Burning, receiver->GetState());
    progress->removeEventFilter(&held);
}

// A cancel the download takes ends it, and the window puts its progress away.
TEST_F(CFirmwareFixture, WindowPutsAwayTheProgressOfACancelledDownload)
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    Start(config);
    mConsole->SetHandler(CSimulatedConsole::VersionGroupKey(0x05), nullptr);
    CWindowUnderTest window;
    window->show();
    ASSERT_EQ(1, window->SetKUPFile(QString::fromStdWString(WriteImage(StandardImage()))));
    window.Button(QStringLiteral("Update"))->click();
    CProgressWidget* progress = window->GetProgressWidget();
    CFirmwareReceiver* receiver = CFirmwareManager::Instance()->GetReceiver();
    ASSERT_TRUE(WaitForState(*receiver, kFirmwareState_Downloading));
    ASSERT_TRUE(WaitUntil([&]() { return progress->isVisible(); }));
    progress->findChild<QPushButton*>()->click();
    window->TimerUpdate();
    EXPECT_TRUE(progress->isVisible());
    PostTick(0);
    ASSERT_TRUE(WaitForState(*receiver, kFirmwareState_Failed));
    window->TimerUpdate();
    EXPECT_FALSE(progress->isVisible());
}

// Made as the main window makes it, the window blocks its parent: a button
// there (a backup's) takes no click while the window is shown. The clicks go
// through the window system, as a person's do.
TEST_F(CFirmwareFixture, WindowBlocksTheMainWindowWhileShown)
{
    Start();
    QWidget main;
    main.resize(300, 200);
    QPushButton* backup = new QPushButton(QStringLiteral("Backup"), &main);
    backup->setGeometry(10, 10, 100, 30);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 30000));
    QSignalSpy clicks(backup, &QPushButton::clicked);
    auto click = [&]() {
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, backup->geometry().center());
        QCoreApplication::processEvents();
    };
    click();
    ASSERT_EQ(1, clicks.count());

    {
        CFirmwareWindow window(&main, Qt::Dialog);
        window.setWindowModality(Qt::WindowModal);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
        click();
        EXPECT_EQ(1, clicks.count());
        window.hide();
    }
    click();
    EXPECT_EQ(2, clicks.count());
}

// The chosen console stays chosen when the window is shown again.
TEST_F(CFirmwareFixture, WindowKeepsTheChosenConsole)
{
    Start(stConsoleConfig(), 2);
    CWindowUnderTest window;
    window->show();
    QComboBox* list = window->findChild<QComboBox*>();
    ASSERT_EQ(2, list->count());
    EXPECT_EQ(0, list->currentIndex());
    const tToken second = mHost.Connections().GetMixerTokens()[1];
    window->MixerSelected(1);
    EXPECT_EQ(second, window->GetTargetMixer());
    EXPECT_EQ(second, CFirmwareManager::Instance()->GetTargetMixerToken());
    window->hide();
    window->show();
    EXPECT_EQ(1, list->currentIndex());
    EXPECT_EQ(second, window->GetTargetMixer());
}
