/*
 * Forwards each progress call to the parent only when its flag is set in the flag word, which both
 * flag arguments form together. Percentages are mapped into the parent's sub-range. The flags are
 * fixed at construction, and an empty range clears the percent flag there.
 */
#include "ConstrainedProgress.h"

#include "PortingAssert.h"

CConstrainedProgress::CConstrainedProgress(CProgress& inParent, float inBase, float inEnd, uint32_t inFlags,
                                           uint32_t inMoreFlags)
    : mParent(&inParent)
    , mRangeBase(inBase)
    , mRange(inEnd - inBase)
    , mFlags(inFlags | inMoreFlags)
{
    PORTING_ASSERT((mRangeBase >= 0.0f) && (mRangeBase <= 100.0f));
    PORTING_ASSERT(mRange >= 0.0f);
    // An empty sub-range never moves the parent.
    if (mRange == 0.0f)
        mFlags &= ~static_cast<uint32_t>(kPassPercent);
}

void CConstrainedProgress::ResetAll()
{
    if (Passes(kPassResetAll))
        mParent->ResetAll();
}

void CConstrainedProgress::SetActive(bool inShow)
{
    if (Passes(kPassActive))
        mParent->SetActive(inShow);
}

void CConstrainedProgress::SetTitle(const char* inTitle)
{
    if (Passes(kPassTitle))
        mParent->SetTitle(inTitle);
}

void CConstrainedProgress::SetPercent(float inPercentComplete)
{
    if (!Passes(kPassPercent))
        return;
    const float percent = ClampPercent(inPercentComplete);
    // Example: base 20 and end 60 give a range of 40, so a reported 50 % becomes 20 + 50 * 40 /
    // 100 = 40 % on the parent. Clamping first keeps the result within 20..60.
    mParent->SetPercent(mRangeBase + percent * mRange / 100.0f);
}

void CConstrainedProgress::SetText(const char* inText)
{
    if (Passes(kPassText))
        mParent->SetText(inText);
}

void CConstrainedProgress::SetButtonText(const char* inText)
{
    if (Passes(kPassText))
        mParent->SetButtonText(inText);
}

void CConstrainedProgress::SetCanBeAborted(bool inCanBeAborted)
{
    if (Passes(kPassCanBeAborted))
        mParent->SetCanBeAborted(inCanBeAborted);
}

bool CConstrainedProgress::AbortRequested()
{
    // The parent is not asked at all unless the flag passes.
    return Passes(kPassAbortRequested) && mParent->AbortRequested();
}
