#pragma once

#include "ConnectionManager.h"

#include <QComboBox>

#include <vector>

// A list of the connected consoles that reports the one chosen; the
// preference window's "Transport:" selector.
class CMixerPopup : public QComboBox
{
    Q_OBJECT
public:
    explicit CMixerPopup(QWidget* inParent);

    // One entry per connected console in token order; shows the current
    // token's entry, or the first when it is not listed.
    void UpdateMixerList();
    tToken GetCurrentMixer() const { return mCurrentToken; }
    const std::vector<tToken>& GetTokens() const { return mTokens; }

signals:
    void MixerSelected(tToken inToken);

public slots:
    // Only a listed token is taken.
    void SetCurrentMixer(tToken inToken);
    void EmitTokenSignal(int inIndex);

private:
    std::vector<tToken> mTokens;
    tToken mCurrentToken;
};
