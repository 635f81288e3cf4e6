/*
 * A combo box of the found consoles, with mTokens parallel to its entries. It remembers the chosen
 * console across rebuilds and emits MixerSelected when the user picks one.
 */
#include "MixerPopup.h"

#include "QTUtils.h"

#include <algorithm>

CMixerPopup::CMixerPopup(QWidget* inParent) : QComboBox(inParent), mCurrentToken(kNoToken)
{
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &CMixerPopup::EmitTokenSignal);
}

void CMixerPopup::UpdateMixerList()
{
    clear();
    mTokens.clear();
    CConnectionManager& connections = CConnectionManager::Instance();
    for (tToken token : connections.GetMixerTokens()) {
        addItem(CQTUtils::WToQ(connections.GetFullName(token)));
        mTokens.push_back(token);
    }
    const auto found = std::find(mTokens.begin(), mTokens.end(), mCurrentToken);
    // The remembered console is reselected if it is still present, otherwise the first entry, or
    // -1 when the list is empty. mCurrentToken itself is left unchanged.
    setCurrentIndex(found != mTokens.end() ? static_cast<int>(found - mTokens.begin()) : (mTokens.empty() ? -1 : 0));
}

void CMixerPopup::SetCurrentMixer(tToken inToken)
{
    const auto found = std::find(mTokens.begin(), mTokens.end(), inToken);
    // A token not in the list is ignored and the remembered console stays.
    if (found == mTokens.end())
        return;
    setCurrentIndex(static_cast<int>(found - mTokens.begin()));
    mCurrentToken = inToken;
}

void CMixerPopup::EmitTokenSignal(int inIndex)
{
    if (inIndex < 0 || static_cast<size_t>(inIndex) >= mTokens.size())
        return;
    mCurrentToken = mTokens[static_cast<size_t>(inIndex)];
    emit MixerSelected(mCurrentToken);
}
