#pragma once

#include <QEvent>

#include <string>

// A change of the progress window, posted to it from any thread and applied
// on the GUI thread. Its event type is kBaseType plus its kind.
class CProgressUpdateEvent : public QEvent
{
public:
    enum tKind {
        kProgressUpdate_Title = 0,
        kProgressUpdate_Text = 1,
        kProgressUpdate_Percent = 3,
        kProgressUpdate_Reset = 4,
        kProgressUpdate_CanBeAborted = 5,
        kProgressUpdate_Active = 6,
        // Carries the button text, so that it reaches the button in the
        // order of the other changes.
        kProgressUpdate_ButtonText = 7,
        // Flag: the window shows an error. Posted like the rest, so that a
        // reset posted earlier cannot clear it.
        kProgressUpdate_ErrorOut = 8,
        // The operation has accepted the user's cancel: what it posts from
        // here on is its winding down.
        kProgressUpdate_AbortAccepted = 9
    };

    static constexpr int kBaseType = 1000;

    CProgressUpdateEvent(tKind inKind, const std::string& inText, float inPercent, bool inFlag);

    tKind GetKind() const;
    const std::string& GetText() const;
    float GetPercent() const;
    bool GetFlag() const;

private:
    std::string mText;
    float mPercent;
    bool mFlag;
};
