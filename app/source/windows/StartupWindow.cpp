/*
 * Shows the window used when no compatible mixer is found. It holds a message, an advice line that
 * SetAdvice can change, a link to Readme.rtf in the resources folder, the version and build, and a
 * Quit button. Quitting and closing the window both end the application with exit code 0. The link
 * label does not open anything itself: it hands its URL to an opener function, which defaults to
 * QDesktopServices and can be replaced through SetUrlOpener.
 */
#include "StartupWindow.h"

#include "ApplicationFontLoader.h"
#include "KDADefs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

// A label drawn as a link that opens its URL when pressed.
class CUrlLabel : public QLabel
{
public:
    // Init runs on the text given here, so a later setText is not wrapped as a link.
    CUrlLabel(const QString& inText, QWidget* inParent) : QLabel(inText, inParent) { Init(); }

    void SetUrl(const QUrl& inUrl) { mUrl = inUrl; }
    const QUrl& GetUrl() const { return mUrl; }
    void SetOpener(CStartupWindow::tUrlOpener inOpener) { mOpener = std::move(inOpener); }

protected:
    void mousePressEvent(QMouseEvent* inEvent) override
    {
        // With an empty URL or no opener the press is swallowed and nothing opens.
        if (!mUrl.isEmpty() && mOpener)
            mOpener(mUrl);
        inEvent->accept();
    }

private:
    void Init()
    {
        setCursor(Qt::PointingHandCursor);
        // Plain text is escaped and wrapped in an anchor so that it looks like a link; text that
        // may already be rich is left as given.
        if (!Qt::mightBeRichText(text()))
            setText(QStringLiteral("<a href=\"#\">") + text().toHtmlEscaped() + QStringLiteral("</a>"));
        // The press opens the file; the label must not follow "#" itself.
        setOpenExternalLinks(false);
        // The label ignores clicks on its link, so only mousePressEvent acts on a press.
        setTextInteractionFlags(Qt::NoTextInteraction);
    }

    QUrl mUrl;
    CStartupWindow::tUrlOpener mOpener;
};

const char* const CStartupWindow::kStartupScreenName = "Startup";
const QString CStartupWindow::kAdviceCheckConnection = QStringLiteral("Please check USB connection with mixer.");
const QString CStartupWindow::kAdvicePortsInUse =
    QStringLiteral("There are MIDI ports already in use on this system.\n") +
    QStringLiteral("Please check that the first USB-MIDI port for the mixer is not being held by another app.");

CStartupWindow::CStartupWindow(QWidget* inParent, Qt::WindowFlags inFlags)
    : QWidget(inParent, inFlags)
    , mLayout(nullptr)
    , mAdviceLabel(nullptr)
    , mVersionLabel(nullptr)
    , mButtonLayout(nullptr)
    , mQuitButton(nullptr)
    , mUrlLabel(nullptr)
{
    setObjectName(QString::fromLatin1(kStartupScreenName));
    setContentsMargins(10, 0, 10, 0);
    mLayout = new QVBoxLayout(this);

    mLayout->addSpacing(20);
    mLayout->addWidget(new QLabel(tr("No compatible mixer was found."), this));
    // Starts with the connection advice; SetAdvice replaces it.
    mAdviceLabel = new QLabel(kAdviceCheckConnection, this);
    mLayout->addWidget(mAdviceLabel);
    mLayout->addSpacing(10);
    mLayout->addWidget(new QLabel(tr("Click the following link for more info:"), this));
    // Given plain text, which Init turns into a link.
    mUrlLabel = new CUrlLabel(QStringLiteral("Readme.rtf"), this);
    mUrlLabel->SetUrl(ReadmeUrl());
    // Default opener; SetUrlOpener can replace it.
    mUrlLabel->SetOpener([](const QUrl& inUrl) { QDesktopServices::openUrl(inUrl); });
    mLayout->addWidget(mUrlLabel);
    mLayout->addSpacing(10);
    // Two lines, version then build, joined with a newline.
    mVersion = QStringLiteral("KDA Version: ") + QString::fromLatin1(NKDADefs::kVersion) + QStringLiteral("\nBuild: ") +
               QString::fromLatin1(NKDADefs::kBuildID);
    mVersionLabel = new QLabel(mVersion, this);
    mLayout->addWidget(mVersionLabel);
    mLayout->addSpacing(10);

    QWidget* buttonRow = new QWidget(this);
    mButtonLayout = new QHBoxLayout(buttonRow);
    mButtonLayout->addStretch();
    mQuitButton = new QPushButton(tr("Quit"), buttonRow);
    mQuitButton->setMinimumSize(95, 32);
    mQuitButton->setDefault(true);
    mButtonLayout->addWidget(mQuitButton);
    mLayout->addWidget(buttonRow);
    mLayout->addSpacing(10);

    connect(mQuitButton, &QPushButton::clicked, this, []() { QCoreApplication::exit(0); });

    setWindowTitle(tr("Connection error"));
    // Fixed to the hint so the window cannot be resized; SetAdvice refits it because new advice
    // changes the hint.
    setFixedSize(sizeHint());
}

void CStartupWindow::SetAdvice(const QString& inAdvice)
{
    mAdviceLabel->setText(inAdvice);
    setFixedSize(sizeHint());
}

QString CStartupWindow::GetAdvice() const
{
    return mAdviceLabel->text();
}

QUrl CStartupWindow::ReadmeUrl()
{
    // Kept apart from ReadmeUrlIn so the folder can be passed in directly.
    return ReadmeUrlIn(CApplicationFontLoader::DefaultResourcesFolder());
}

QUrl CStartupWindow::ReadmeUrlIn(const QString& inResourcesFolder)
{
    // From a local path, so that '#', '%' or spaces in the folder survive.
    return QUrl::fromLocalFile(inResourcesFolder + QStringLiteral("/Readme.rtf"));
}

void CStartupWindow::SetUrlOpener(tUrlOpener inOpener)
{
    // mUrlLabel is created in the constructor, so it is never null here.
    mUrlLabel->SetOpener(std::move(inOpener));
}

void CStartupWindow::showEvent(QShowEvent* inEvent)
{
    QWidget::showEvent(inEvent);
    // Where the link leads tells whether the resources folder was found.
    qCInfo(lcKDAResources).noquote() << "start-up window shown, read-me link:"
                                     << mUrlLabel->GetUrl().toString(QUrl::FullyEncoded);
}

void CStartupWindow::closeEvent(QCloseEvent* inEvent)
{
    inEvent->accept();
    // Ends the application the same way the Quit button does.
    QCoreApplication::exit(0);
}
