#include "Progress.h"

CProgress::~CProgress() = default;

void CProgress::ResetAll()
{
    SetActive(false);
    SetTitle(" ");
    SetPercent(0.0f);
    SetText(" ");
    SetCanBeAborted(false);
}

float CProgress::ClampPercent(float inPercent)
{
    // Written so that NaN fails both comparisons and lands on 0.
    if (!(inPercent > 0.0f))
        return 0.0f;
    if (!(inPercent < 100.0f))
        return 100.0f;
    return inPercent;
}
