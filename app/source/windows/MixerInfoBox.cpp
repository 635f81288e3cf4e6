/*
 * Shows the connection status and a drop-down list of the consoles found. Choosing an entry makes
 * it the main window's current console. Init must run before Update, since Update uses the widgets
 * it creates. mTokens stays parallel to the list entries, and Update rebuilds both only when their
 * count differs from the console count. Each Update that handles a status also emits
 * cardHintChanged, either empty or with a message for a console running its boot loader.
 */
#include "MixerInfoBox.h"

#include "MainWindow.h"
#include "QTUtils.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

const char* const CMixerInfoBox::kGettingInfoText = "Getting mixer info...";
const char* const CMixerInfoBox::kDisconnectedText = "Disconnected";
const char* const CMixerInfoBox::kConnectedText = "Connected to:";
const char* const CMixerInfoBox::kBootLoaderText = " (boot loader)";

namespace {

// Size of the label and list rows, in pixels.
const int kRowWidth = 240;
const int kRowHeight = 20;
// The rows sit at fixed places: title, label at 15, list at 35.
const int kBoxHeight = 65;

} // namespace

CMixerInfoBox::CMixerInfoBox(QWidget* inParent, CMainWindow* inMainWindow)
    : QGroupBox(inParent)
    , mMainWindow(inMainWindow)
    , mLabel(nullptr)
    , mList(nullptr)
{
    setObjectName(QStringLiteral("MixerInfoBox"));
}

void CMixerInfoBox::Init()
{
    const QFont font = CMainWindow::MonospaceFont(10, false);
    mLabel = new QLabel(tr(kGettingInfoText), this);
    // The console's name is its user's text: never markup.
    mLabel->setTextFormat(Qt::PlainText);
    mLabel->setFont(font);
    // The label sits at y 15 and the list one row below it, at 35.
    mLabel->setGeometry(10, 15, kRowWidth, kRowHeight);
    mList = new QComboBox(this);
    mList->setFont(font);
    mList->setGeometry(10, 15 + kRowHeight, kRowWidth, kRowHeight);
    connect(mList, QOverload<int>::of(&QComboBox::activated), this, &CMixerInfoBox::newItemSelected);
    // The 20 extra pixels cover the 10-pixel left inset plus the same on the right.
    setMinimumSize(kRowWidth + 20, kBoxHeight);
    setMaximumHeight(kBoxHeight);
    Update();
}

void CMixerInfoBox::Update()
{
    CConnectionManager& connections = CConnectionManager::Instance();
    switch (connections.GetStatus()) {
    case kConnectionStatus_NoMixer:
    case kConnectionStatus_NotSearched:
        mLabel->setText(tr(kDisconnectedText));
        emit cardHintChanged(QString());
        break;
    case kConnectionStatus_Found: {
        const tToken current = mMainWindow->GetCurrentMixerToken();
        const std::vector<tToken> tokens = connections.GetMixerTokens();
        // The list is rebuilt only when the number of entries differs from the number of consoles.
        if (static_cast<size_t>(mList->count()) != tokens.size()) {
            mList->clear();
            mTokens.clear();
            for (tToken token : tokens) {
                mList->addItem(CQTUtils::WToQ(connections.GetFullName(token)));
                mTokens.push_back(token);
            }
        }
        // The current console is selected if it is listed. Otherwise the selection stays as it
        // was.
        const auto found = std::find(mTokens.begin(), mTokens.end(), current);
        if (found != mTokens.end())
            mList->setCurrentIndex(static_cast<int>(found - mTokens.begin()));

        const tToken shown = GetShownToken();
        QString text = tr(kConnectedText) + CQTUtils::WToQ(connections.GetDeviceName(shown));
        QString hint;
        // A console that is not running its operating system gets the boot-loader suffix and a
        // hint. In every other case the hint is empty, which clears any earlier one.
        if (shown != kNoToken && !connections.IsRunningMixerOS(shown)) {
            text += tr(kBootLoaderText);
            hint = tr("%1 runs its boot loader, so its card cannot be listed. Update its firmware "
                      "(Window menu, Firmware Update).")
                       .arg(CQTUtils::WToQ(connections.GetFullName(shown)));
        }
        mLabel->setText(text);
        emit cardHintChanged(hint);
        break;
    }
    // Other statuses leave the label and the hint as they are.
    default:
        break;
    }
}

// The main window's current console wins. Without one, the list's selection is used, and kNoToken
// is returned when nothing valid is selected.
tToken CMixerInfoBox::GetShownToken() const
{
    const tToken current = mMainWindow->GetCurrentMixerToken();
    if (current != kNoToken)
        return current;
    const int index = mList->currentIndex();
    if (index < 0 || static_cast<size_t>(index) >= mTokens.size())
        return kNoToken;
    return mTokens[static_cast<size_t>(index)];
}

void CMixerInfoBox::newItemSelected(int inIndex)
{
    // An index outside mTokens, such as -1 from an empty list, is ignored.
    if (inIndex < 0 || static_cast<size_t>(inIndex) >= mTokens.size())
        return;
    mMainWindow->SetCurrentMixerToken(mTokens[static_cast<size_t>(inIndex)]);
}
