#pragma once

#include "Progress.h"
#include "ProgressUpdateEvent.h"

#include <QWidget>

#include <mutex>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window-modal window in which long operations show a title, a
// line of text, a bar and a cancel button. Every CProgress call may come from
// any thread: each change is posted to the window and applied on the GUI
// thread in the order the calls were made, whoever made them. The operation
// learns of a cancel only by polling AbortRequested.
//
// A cancel is a handshake: the user requests it, and the operation accepts it
// when it polls while it may be stopped. Only an accepted cancel winds the
// window down (its bar and title freeze while the operation says its last
// words); a cancel that the operation cannot honour is dropped.
class CProgressWidget : public QWidget, public CProgress
{
    Q_OBJECT

public:
    static constexpr const char* kDefaultCancelButtonLabel = "Cancel";

    // In firmware mode the window cannot be closed, and reaching 100 %
    // reports the finished update to the application once.
    CProgressWidget(QWidget* inParent, bool inFirmwareMode);
    ~CProgressWidget() override;

    // A new operation: forgets any cancel of the last one.
    void ResetAll() override;
    void SetActive(bool inShow) override;
    void SetTitle(const char* inTitle) override;
    void SetPercent(float inPercentComplete) override;
    // Not posted when it equals the last text asked for.
    void SetText(const char* inText) override;
    void SetButtonText(const char* inText) override;
    void SetCanBeAborted(bool inCanBeAborted) override;
    // True once the user asked to cancel while the operation may be stopped;
    // that answer accepts the cancel. Asked while the operation cannot be
    // stopped, it refuses the cancel and forgets it.
    bool AbortRequested() override;
    // Whether the operation has accepted a cancel (and so is ending).
    bool AbortAccepted() const;

    // Posted in every case; the flag has no effect.
    void SetText(const char* inText, bool inUnused);
    // Hide when the percentage reaches 100.
    void SetAutoClose(bool inAutoClose);
    // The window shows an error: the user's means of ending it only hide it.
    void SetErrorOut(bool inErrorOut);
    void hideProgressWindow();

public slots:
    void cancelPressed();

protected:
    void customEvent(QEvent* inEvent) override;
    void keyPressEvent(QKeyEvent* inEvent) override;
    void closeEvent(QCloseEvent* inEvent) override;

private:
    // What the operations and the user's cancel share across threads: the
    // cancel handshake and the callers' own record of what they asked for.
    struct stShared {
        bool mAbortRequested = false;
        bool mAbortAccepted = false;
        // As the operation last said, at the moment it said it.
        bool mCanBeAborted = true;
        bool mAutoClose = false;
        bool mFirmwareDoneReported = false;
        // What the bar was last asked to show; -1 when it may show anything.
        int mLastPercent = 0;
        // What the label was last asked to show; empty when unknown.
        std::optional<std::string> mLastText;
    };

    // What the window shows and the user's means act on. Changed only on the
    // GUI thread, by the posted changes in their order (and by the user).
    struct stShown {
        bool mErrorOut = false;
        bool mCanBeAborted = true;
        // The operation accepted a cancel: only its last words still show.
        bool mWindingDown = false;
    };

    void Post(CProgressUpdateEvent::tKind inKind, const std::string& inText = std::string(), float inPercent = 0.0f,
              bool inFlag = false);
    void PostText(const char* inText, bool inAlways);
    void ApplyUpdate(const CProgressUpdateEvent& inEvent);
    static bool ShownWhileWindingDown(const CProgressUpdateEvent& inEvent);
    void ForgetCancel();
    int BarValue() const;

    QPushButton* mCancelButton;
    QProgressBar* mProgressBar;
    QLabel* mLabel;

    const bool mFirmwareMode;
    mutable std::mutex mLock;
    stShared mShared;
    stShown mShown;
};
