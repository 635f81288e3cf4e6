#pragma once

#include "Progress.h"

#include <cstdint>

// Reports 0..100 % of one step as a sub-range of a parent progress, and
// passes on only the operations its flags select; the others do nothing.
class CConstrainedProgress : public CProgress
{
public:
    enum : uint32_t {
        kPassTitle = 0x00001,
        kPassPercent = 0x00002, // mapped into the sub-range
        kPassText = 0x00004,    // SetText and SetButtonText
        kPassResetAll = 0x10000,
        kPassActive = 0x20000,
        kPassCanBeAborted = 0x40000,
        kPassAbortRequested = 0x80000
    };

    // The parent is not owned and must outlive this object. The sub-range
    // must lie within 0..100 with inEnd not below inBase.
    CConstrainedProgress(CProgress& inParent, float inBase, float inEnd, uint32_t inFlags, uint32_t inMoreFlags);

    void ResetAll() override;
    void SetActive(bool inShow) override;
    void SetTitle(const char* inTitle) override;
    // Out-of-range or NaN percentages are clamped to 0..100.
    void SetPercent(float inPercentComplete) override;
    void SetText(const char* inText) override;
    void SetButtonText(const char* inText) override;
    void SetCanBeAborted(bool inCanBeAborted) override;
    // False unless kPassAbortRequested is set.
    bool AbortRequested() override;

private:
    bool Passes(uint32_t inFlag) const { return (mFlags & inFlag) != 0; }

    CProgress* mParent;
    float mRangeBase;
    float mRange;
    uint32_t mFlags;
};
