#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace NKorvid {

class CExpansionButton;
class CMeter;
class CMeterGroupLabel;
class CMeterRowHeader;

// One collapsible row of a meter bridge: a header (expansion button with the
// title, a grey line) over a black area with the group labels and the level
// meters of the row, optionally followed by the master pair ("L R").
class CMeterRow : public QWidget
{
    Q_OBJECT
public:
    // inMasterIndex -1: no master pair; else the meters at inMasterIndex and
    // the next one.
    CMeterRow(QWidget* inParent, const QString& inTitle, int inCount, int inGroupSize, int inFirstIndex, int inRow,
              int inLevelParmID, int inPeakParmID, int inMasterIndex);

    void SetRowWidth(int inWidth);
    void ShowMaster();
    void HideMaster();
    bool IsMasterShown() const;
    void SetGroupLabel(int inIndex, const QString& inText);
    void SetParmID(int inLevelParmID);

    bool IsExpanded() const;
    CMeter* GetMeter() const { return mMeter; }
    CMeter* GetMaster() const { return mMaster; }
    CExpansionButton* GetButton() const { return mButton; }
    QWidget* GetBody() const { return mBody; }
    const std::vector<CMeterGroupLabel*>& GetGroupLabels() const { return mGroupLabels; }

public slots:
    void SetExpand(bool inExpand);

signals:
    void ExpandStateChange(bool inExpanded);

private:
    void MakeGroupLabels();

    CMeter* mMeter;
    CMeter* mMaster;
    CMeterGroupLabel* mMasterLabel;
    CExpansionButton* mButton;
    QWidget* mBody;
    QVBoxLayout* mLayout;
    QHBoxLayout* mLabelLine;
    CMeterRowHeader* mHeader;
    int mCount;
    int mGroupSize;
    int mFirstIndex;
    std::vector<CMeterGroupLabel*> mGroupLabels;
};

} // namespace NKorvid
