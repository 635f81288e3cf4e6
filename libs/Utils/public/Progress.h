#pragma once

// What long operations report their progress through; they never touch a
// window. Implementations must accept calls from any thread.
class CProgress
{
public:
    virtual ~CProgress();

    // Hides, blanks the title and the text, sets 0 % and forbids cancelling;
    // the button text stays.
    virtual void ResetAll();
    virtual void SetActive(bool inShow) = 0;
    virtual void SetTitle(const char* inTitle) = 0;
    // Completion, 0.0 to 100.0.
    virtual void SetPercent(float inPercentComplete) = 0;
    virtual void SetText(const char* inText) = 0;
    virtual void SetButtonText(const char* inText) = 0;
    virtual void SetCanBeAborted(bool inCanBeAborted) = 0;
    virtual bool AbortRequested() = 0;

    // Some percentages are computed from console data: clamps to 0..100, NaN
    // to 0, so that a bad reply cannot end the process.
    static float ClampPercent(float inPercent);
};
