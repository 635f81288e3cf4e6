/*
 * Builds a collapsible row of level meters: a header holding an expansion button and a grey line,
 * above a black body whose label line sits over the meter line. The constructor makes one CMeter
 * for the channels and, when a master index is given, a second two-channel meter. Each channel
 * group gets a label whose width is the meter's group width less the ruler and gap, so labels line
 * up over their groups. The button drives SetExpand, which shows or hides the body and refits the
 * row; SetRowWidth stretches header and body to a window width.
 */
#include "MeterRow.h"

#include "ExpansionButton.h"
#include "Meter.h"
#include "MeterGroupLabel.h"
#include "MeterRowHeader.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace NKorvid {

namespace {

// A grey two-pixel line; used by the rows' headers and the bridge's.
void MakeGreyLine(QFrame* ioLine)
{
    ioLine->setFrameStyle(QFrame::Box | QFrame::Plain);
    ioLine->setLineWidth(1);
    ioLine->setMidLineWidth(1);
    QPalette colours = ioLine->palette();
    // Every role in every colour group gets the same grey, so the box is grey whichever role and
    // state the style draws it with.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            colours.setColor(static_cast<QPalette::ColorGroup>(group), static_cast<QPalette::ColorRole>(role),
                             QColor(127, 127, 127));
        }
    }
    ioLine->setPalette(colours);
    ioLine->setFixedHeight(2);
}

} // namespace

CMeterRow::CMeterRow(QWidget* inParent, const QString& inTitle, int inCount, int inGroupSize, int inFirstIndex,
                     int inRow, int inLevelParmID, int inPeakParmID, int inMasterIndex)
    : QWidget(inParent)
    , mMeter(nullptr)
    , mMaster(nullptr)
    , mMasterLabel(nullptr)
    , mButton(nullptr)
    , mBody(nullptr)
    , mLayout(new QVBoxLayout(this))
    , mLabelLine(nullptr)
    , mHeader(nullptr)
    , mCount(inCount)
    , mGroupSize(inGroupSize > 0 ? inGroupSize : 1)
    , mFirstIndex(inFirstIndex)
{
    setObjectName(QStringLiteral("CMeterRow"));
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);

    mHeader = new CMeterRowHeader(this);
    QHBoxLayout* headerLayout = new QHBoxLayout(mHeader);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    mButton = new CExpansionButton(inTitle, mHeader, "row expansion button");
    // Starts checked to match the body, which is visible from the start.
    mButton->setChecked(true);
    // Pinned to its natural width so the grey line takes the rest of the header.
    mButton->setFixedWidth(mButton->sizeHint().width());
    headerLayout->addWidget(mButton);
    QFrame* line = new QFrame(mHeader);
    MakeGreyLine(line);
    headerLayout->addWidget(line);
    mLayout->addWidget(mHeader);

    mBody = new QWidget(this);
    mBody->setBackgroundRole(QPalette::Window);
    mBody->setAutoFillBackground(true);
    QPalette black = mBody->palette();
    black.setColor(QPalette::Active, QPalette::Window, Qt::black);
    black.setColor(QPalette::Inactive, QPalette::Window, Qt::black);
    mBody->setPalette(black);
    setPalette(black);
    QVBoxLayout* bodyLayout = new QVBoxLayout(mBody);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    mLabelLine = new QHBoxLayout();
    mLabelLine->setContentsMargins(0, 0, 0, 0);
    mLabelLine->setSpacing(0);
    QHBoxLayout* meterLine = new QHBoxLayout();
    meterLine->setContentsMargins(0, 0, 0, 0);
    meterLine->setSpacing(0);
    bodyLayout->addLayout(mLabelLine);
    bodyLayout->addLayout(meterLine);

    // Made before the labels: MakeGroupLabels reads this meter's ruler width, gaps and group
    // widths.
    mMeter = new CMeter(mBody, inCount, mGroupSize, inFirstIndex, 1, inRow, inLevelParmID, inPeakParmID);
    mMeter->setPalette(black);
    MakeGroupLabels();
    meterLine->addWidget(mMeter);

    if (inMasterIndex >= 0) {
        mMaster = new CMeter(mBody, 2, 2, inMasterIndex, 1, inRow, inLevelParmID, inPeakParmID);
        mMaster->setPalette(black);
        // The label line gets the same group gap plus the master's ruler, so the master label sits
        // over the master's bars.
        meterLine->addSpacing(mMeter->mGroupGap);
        meterLine->addWidget(mMaster);
        mLabelLine->addSpacing(mMaster->mGroupGap + mMaster->RulerWidth());
        mMasterLabel = new CMeterGroupLabel(mBody, 2, inMasterIndex,
                                            mMaster->GetGroupWidth(0) - mMaster->RulerWidth() - mMaster->mGap);
        mMasterLabel->SetLabel(QStringLiteral("L R"));
        mLabelLine->addWidget(mMasterLabel);
        mLabelLine->addSpacing(mMaster->mGap);
        // Pushed after every channel-group label, so in SetGroupLabel the master's index equals
        // the number of groups.
        mGroupLabels.push_back(mMasterLabel);
        ShowMaster();
    }
    mLabelLine->addStretch();
    meterLine->addStretch();
    bodyLayout->addSpacing(2);
    mLayout->addWidget(mBody);

    // The row, header and body are pinned to the natural size of the fully built, expanded row.
    adjustSize();
    setFixedSize(sizeHint());
    mHeader->setFixedWidth(width());
    mBody->setFixedWidth(width());
    // Connected after setChecked(true), so the initial check does not run SetExpand.
    connect(mButton, &QAbstractButton::toggled, this, &CMeterRow::SetExpand);
}

void CMeterRow::MakeGroupLabels()
{
    // Ceiling division: 10 channels in groups of 4 give (10 + 3) / 4 = 3 groups.
    const int groups = (mCount + mGroupSize - 1) / mGroupSize;
    const int ruler = mMeter->RulerWidth();
    for (int g = 0; g < groups; ++g) {
        if (g > 0)
            mLabelLine->addSpacing(mMeter->mGroupGap);
        const int remaining = mCount - g * mGroupSize;
        // The last group may be short: with 10 channels and groups of 4, g = 2 leaves 10 - 8 = 2
        // channels, and with a first index of 1 its label starts at 2 * 4 + 1 = 9.
        const int inGroup = std::min(remaining, mGroupSize);
        CMeterGroupLabel* label = new CMeterGroupLabel(mBody, inGroup, g * mGroupSize + mFirstIndex,
                                                       mMeter->GetGroupWidth(g) - ruler - mMeter->mGap);
        if (ruler > 0)
            mLabelLine->addSpacing(ruler);
        mLabelLine->addWidget(label);
        mLabelLine->addSpacing(mMeter->mGap);
        mGroupLabels.push_back(label);
    }
}

void CMeterRow::SetExpand(bool inExpand)
{
    {
        // The blocker keeps setChecked from emitting toggled again and re-entering SetExpand when
        // this is called from code.
        const QSignalBlocker blocker(mButton);
        mButton->setChecked(inExpand);
    }
    mBody->setVisible(inExpand);
    // Sizes are worked out here and now: delivering the application's
    // pending events from inside a click would run code that expects none.
    mBody->adjustSize();
    // Invalidating drops the layout's cached hint, so a collapsed row shrinks to its header.
    mLayout->invalidate();
    setFixedSize(mLayout->sizeHint());
    // Emitted on every call, even when the state is unchanged.
    emit ExpandStateChange(inExpand);
}

bool CMeterRow::IsExpanded() const
{
    // isHidden reads the body's own flag, so the answer holds even while the row or window is not
    // shown.
    return !mBody->isHidden();
}

void CMeterRow::SetRowWidth(int inWidth)
{
    // The header line and the black area run across the whole window.
    mHeader->setFixedWidth(inWidth);
    mBody->adjustSize();
    // The body never gets narrower than its own content; a wider window widens it.
    mBody->setFixedWidth(std::max(inWidth, mBody->width()));
    mLayout->invalidate();
    setFixedSize(mLayout->sizeHint());
}

void CMeterRow::ShowMaster()
{
    if (mMaster == nullptr)
        return;
    mMaster->show();
    mMasterLabel->show();
}

void CMeterRow::HideMaster()
{
    if (mMaster == nullptr)
        return;
    mMaster->hide();
    mMasterLabel->hide();
}

bool CMeterRow::IsMasterShown() const
{
    return mMaster != nullptr && !mMaster->isHidden();
}

void CMeterRow::SetGroupLabel(int inIndex, const QString& inText)
{
    // An index outside the labels is ignored; 0 up to the group count minus 1 are channel groups,
    // and the one after is the master.
    if (inIndex < 0 || inIndex >= static_cast<int>(mGroupLabels.size()))
        return;
    mGroupLabels[static_cast<size_t>(inIndex)]->SetLabel(inText);
}

void CMeterRow::SetParmID(int inLevelParmID)
{
    // Both meters follow the same level parameter.
    mMeter->SetParmID(inLevelParmID);
    if (mMaster != nullptr)
        mMaster->SetParmID(inLevelParmID);
}

} // namespace NKorvid
