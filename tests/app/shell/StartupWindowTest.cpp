/*
 * Checks the window shown when no mixer is found: its title, its label texts in top-to-bottom
 * order, its Quit button, its fixed size, and how it grows for longer advice. It also checks that
 * pressing the Readme link hands a local file URL to an injected opener. The Readme URL is tested
 * against folder names containing a space, '#', '%' and non-ASCII letters. The remaining tests
 * cover CKDAStyle: plain layouts get zero margins and spacing, while message boxes and non-native
 * file dialogs keep the platform's margins. Message boxes must be wide enough for their titles,
 * and the other pixel metrics must match Fusion. CProgramStyle installs the style application-wide
 * for one test only.
 */
#include "StartupWindow.h"

#include "ApplicationFontLoader.h"
#include "KDAStyle.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The texts of the window's labels, top to bottom.
QStringList LabelTexts(const QWidget& inWindow)
{
    // findChildren returns labels in object-tree order, not screen order, so they are sorted by
    // top edge. std::sort is not stable, so labels sharing a top edge come out in no fixed order.
    std::vector<const QLabel*> labels;
    for (const QLabel* label : inWindow.findChildren<QLabel*>())
        labels.push_back(label);
    std::sort(labels.begin(), labels.end(),
              [](const QLabel* a, const QLabel* b) { return a->geometry().top() < b->geometry().top(); });
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    return texts;
}

class StartupWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is created without a parent, as a dialog. The test waits up to 30 s for it to
        // be exposed, so geometry and sizes are laid out before any test reads them.
        mWindow = std::make_unique<CStartupWindow>(nullptr, Qt::Dialog);
        mWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow.get(), 30000));
    }

    std::unique_ptr<CStartupWindow> mWindow;
};

TEST_F(StartupWindowTest, ExplainsThatNoMixerWasFound)
{
    EXPECT_EQ(QStringLiteral("Connection error"), mWindow->windowTitle());
    EXPECT_EQ(QStringLiteral("Startup"), mWindow->objectName());
    const QStringList expected = {
        QStringLiteral("No compatible mixer was found."),
        QStringLiteral("Please check USB connection with mixer."),
        QStringLiteral("Click the following link for more info:"),
        QStringLiteral("<a href=\"#\">Readme.rtf</a>"),
        QStringLiteral("KDA Version: 1.50\nBuild: 77107"),
    };
    EXPECT_EQ(expected, LabelTexts(*mWindow));
    // The default advice is the connection advice, which is also the second label's text.
    EXPECT_EQ(CStartupWindow::kAdviceCheckConnection, mWindow->GetAdvice());

    QPushButton* quit = mWindow->findChild<QPushButton*>();
    ASSERT_NE(nullptr, quit);
    EXPECT_EQ(QStringLiteral("Quit"), quit->text());
    EXPECT_TRUE(quit->isDefault());
    EXPECT_GE(quit->width(), 95);
    EXPECT_GE(quit->height(), 32);
    // Fixed to its contents.
    EXPECT_EQ(mWindow->minimumSize(), mWindow->maximumSize());
}

TEST_F(StartupWindowTest, AdviceAboutPortsInUseTakesTwoLinesAndTheWindowGrows)
{
    const QSize before = mWindow->size();
    mWindow->SetAdvice(CStartupWindow::kAdvicePortsInUse);
    // Processing events lets the layout react to the new text before the size is compared with the
    // size from before.
    QApplication::processEvents();
    EXPECT_EQ(QStringLiteral("There are MIDI ports already in use on this system.\nPlease check that the first "
                             "USB-MIDI port for the mixer is not being held by another app."),
              mWindow->GetAdvice());
    EXPECT_GT(mWindow->height(), before.height());
    EXPECT_GE(mWindow->width(), before.width());
    EXPECT_EQ(mWindow->minimumSize(), mWindow->maximumSize());
    // The grown width must not fall below the size hint, so the two-line advice is not clipped.
    EXPECT_GE(mWindow->width(), mWindow->sizeHint().width());
}

TEST_F(StartupWindowTest, PressingTheLinkOpensTheReadmeOfTheResourcesFolder)
{
    std::vector<QUrl> opened;
    // The opener is replaced so the URL is recorded instead of launching a viewer.
    mWindow->SetUrlOpener([&opened](const QUrl& inUrl) { opened.push_back(inUrl); });
    QLabel* link = nullptr;
    // If several labels mention Readme.rtf, the last one found is used.
    for (QLabel* label : mWindow->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("Readme.rtf")))
            link = label;
    }
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(Qt::PointingHandCursor, link->cursor().shape());

    // Opening happens on the press itself; the release below must not open the file a second time.
    QTest::mousePress(link, Qt::LeftButton);
    ASSERT_EQ(1u, opened.size());
    // The path is compared as a local file, not as URL text, so percent-encoding does not affect
    // the result.
    EXPECT_EQ(CApplicationFontLoader::DefaultResourcesFolder() + QStringLiteral("/Readme.rtf"),
              opened[0].toLocalFile());
    QTest::mouseRelease(link, Qt::LeftButton);
    EXPECT_EQ(1u, opened.size()) << "a press opens, a release does not";
}

TEST(StartupWindowReadme, UrlSurvivesUnusualCharactersInTheFolder)
{
    // Each folder has a character that URLs treat specially: a space, '#' (fragment start), '%'
    // (escape start) and é (non-ASCII). For example, "/tmp/a#b/Resources" must round-trip to
    // "/tmp/a#b/Resources/Readme.rtf".
    for (const QString& folder :
         {QStringLiteral("/opt/KDA 1.50/Resources"), QStringLiteral("/tmp/a#b/Resources"),
          QStringLiteral("/tmp/100%/Resources"), QStringLiteral("/tmp/\u00e9t\u00e9/Resources")}) {
        const QUrl url = CStartupWindow::ReadmeUrlIn(folder);
        EXPECT_TRUE(url.isLocalFile()) << folder.toStdString();
        EXPECT_EQ(folder + QStringLiteral("/Readme.rtf"), url.toLocalFile()) << folder.toStdString();
    }
}

TEST(KDAStyle, LayoutsWithoutTheirOwnMarginsAndSpacingHaveNone)
{
    // The style is set on each widget rather than application-wide. It is declared first, so it
    // outlives the widgets that use it.
    CKDAStyle style;
    QWidget top;
    top.setStyle(&style);
    QVBoxLayout* layout = new QVBoxLayout(&top);
    QWidget* child = new QWidget(&top);
    child->setStyle(&style);
    QVBoxLayout* childLayout = new QVBoxLayout(child);
    layout->addWidget(child);

    EXPECT_EQ(QMargins(0, 0, 0, 0), layout->contentsMargins());
    EXPECT_EQ(0, layout->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), childLayout->contentsMargins());
    EXPECT_EQ(0, childLayout->spacing());
}

// The program's style for the whole application while a test runs.
class CProgramStyle
{
public:
    // The previous style is remembered by name and recreated by name on destruction. QApplication
    // takes ownership of the new CKDAStyle.
    CProgramStyle() : mBefore(QApplication::style()->name()) { QApplication::setStyle(new CKDAStyle()); }
    ~CProgramStyle() { QApplication::setStyle(mBefore); }

private:
    QString mBefore;
};

// An ASSERT failure here returns only from this helper; the calling test goes on.
void ShowAndWait(QWidget& ioWidget)
{
    ioWidget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ioWidget));
}

bool NoMargins(const QLayout& inLayout)
{
    return inLayout.contentsMargins() == QMargins(0, 0, 0, 0);
}

TEST(KDAStyle, MessageBoxesKeepThePlatformsMarginsAndSpacing)
{
    CProgramStyle program;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Edit Memo"),
                    QStringLiteral("There was an error when writing the memo to the KOB file."), QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    ShowAndWait(box);
    ASSERT_NE(nullptr, box.layout());
    const QMargins margins = box.layout()->contentsMargins();
    EXPECT_GT(margins.left(), 0);
    EXPECT_GT(margins.top(), 0);
    EXPECT_GT(margins.right(), 0);
    EXPECT_GT(margins.bottom(), 0);

    const QLabel* icon = nullptr;
    const QLabel* text = nullptr;
    // The icon is the label that holds a pixmap; the text label is the one whose text equals the
    // box's text.
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            icon = label;
        else if (label->text() == box.text())
            text = label;
    }
    ASSERT_NE(nullptr, icon);
    ASSERT_NE(nullptr, text);
    // Nothing touches the border, and the icon does not touch the text.
    EXPECT_GE(icon->x(), margins.left());
    EXPECT_GE(text->y(), margins.top());
    // QRect::right() is left + width - 1, so right() + 1 is the first pixel past the icon. The
    // strict comparison demands at least a one-pixel gap.
    EXPECT_GT(text->x(), icon->geometry().right() + 1);
    // The OK button's bottom-right corner, mapped into box coordinates, must stay inside the
    // bottom and right margins.
    EXPECT_LE(ok->mapTo(&box, QPoint(ok->width(), ok->height())).y(), box.height() - margins.bottom());
    EXPECT_LE(ok->mapTo(&box, QPoint(ok->width(), 0)).x(), box.width() - margins.right());
}

TEST(KDAStyle, FileDialogsKeepThePlatformsMarginsButTheProgramsOwnLayoutsHaveNone)
{
    CProgramStyle program;
    QFileDialog files(nullptr, QStringLiteral("Screen shot: KX-1600"), QDir::tempPath());
    // The widget-based dialog is forced, because it has a QLayout whose margins can be inspected.
    files.setOption(QFileDialog::DontUseNativeDialog);
    ShowAndWait(files);
    ASSERT_NE(nullptr, files.layout());
    EXPECT_FALSE(NoMargins(*files.layout()));

    QDialog own;
    // No margins or spacing are set on this layout, so the values it shows come from the style
    // alone.
    QVBoxLayout* layout = new QVBoxLayout(&own);
    layout->addWidget(new QLabel(QStringLiteral("text"), &own));
    layout->addWidget(new QLabel(QStringLiteral("more"), &own));
    ShowAndWait(own);
    EXPECT_TRUE(NoMargins(*layout));
    EXPECT_EQ(0, layout->spacing());
}

TEST(KDAStyle, AMessageBoxIsWideEnoughForItsTitle)
{
    CProgramStyle program;
    // The bold MDI title bar font stands in for the window manager's title font when measuring
    // each title.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    for (const QString& title : {QStringLiteral("Backup project"), QStringLiteral("Firmware Update Completed"),
                                 QStringLiteral("Screen shot: KX-2400 \"Front of house\"")}) {
        SCOPED_TRACE(title.toStdString());
        QMessageBox box(QMessageBox::Information, title, QStringLiteral("Done."), QMessageBox::NoButton);
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        ShowAndWait(box);
        // The title's text, a window icon and three title bar buttons.
        EXPECT_GE(box.width(), QFontMetrics(titleFont).horizontalAdvance(title) + 100);
    }
}

TEST(KDAStyle, OtherMetricsAreFusions)
{
    CKDAStyle style;
    // Fusion is created through the factory and owned by the unique_ptr, so it is freed when the
    // test ends.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (QStyle::PixelMetric metric : {QStyle::PM_ButtonMargin, QStyle::PM_DefaultFrameWidth,
                                       QStyle::PM_ScrollBarExtent, QStyle::PM_IndicatorWidth}) {
        EXPECT_EQ(fusion->pixelMetric(metric), style.pixelMetric(metric)) << metric;
    }
}

} // namespace
