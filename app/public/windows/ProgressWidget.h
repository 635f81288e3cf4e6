#pragma once

#include "Progress.h"
#include "ProgressUpdateEvent.h"

#include <QWidget>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window-modal window in which long operations show a title, a
// line of text, a bar and a cancel button. Every CProgress call may come from
// any thread: it touches only atomic flags and the caller-side copies of the
// last text and percent, and posts the change to the window, which applies it
// on the GUI thread. The operation learns of a cancel only by polling
// AbortRequested.
class CProgressWidget : public QWidget, public CProgress
{
    Q_OBJECT

public:
    static constexpr const char* kDefaultCancelButtonLabel = "Cancel";

    // In firmware mode the window cannot be closed, and reaching 100 %
    // reports the finished update to the application once.
    CProgressWidget(QWidget* inParent, bool inFirmwareMode);
    ~CProgressWidget() override;

    void ResetAll() override;
    void SetActive(bool inShow) override;
    void SetTitle(const char* inTitle) override;
    void SetPercent(float inPercentComplete) override;
    // Not posted when it equals the last text asked for.
    void SetText(const char* inText) override;
    void SetButtonText(const char* inText) override;
    void SetCanBeAborted(bool inCanBeAborted) override;
    bool AbortRequested() override;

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
    void Post(CProgressUpdateEvent::tKind inKind, const std::string& inText = std::string(), float inPercent = 0.0f,
              bool inFlag = false);
    void PostText(const char* inText, bool inAlways);
    void ApplyUpdate(const CProgressUpdateEvent& inEvent);
    int BarValue() const;

    QPushButton* mCancelButton;
    QProgressBar* mProgressBar;
    QLabel* mLabel;

    std::atomic<bool> mAutoClose{false};
    std::atomic<bool> mErrorOut{false};
    // Written on the GUI thread only, when the posted change is applied.
    std::atomic<bool> mCanBeAborted{true};
    std::atomic<bool> mAbortRequested{false};
    const bool mFirmwareMode;
    std::atomic<bool> mFirmwareDoneReported{false};

    // What the callers last asked the bar to show; -1 when the bar may show
    // something else (after a reset, or when a new operation starts).
    std::atomic<int> mLastPercent{0};
    // What the callers last asked the label to show; empty when unknown.
    std::mutex mLastTextLock;
    std::optional<std::string> mLastText;
};
