/*
 * Drives CProgressWidget the way its owners do: an operation on another thread calls the setters,
 * which post updates, and the GUI thread applies them once its posted events are delivered. The
 * fixture builds a fresh window with an update recorder as its event filter; OnWorker runs the
 * setter calls on a separate thread, Apply delivers what they posted, and the checks read the bar,
 * label and button found among the window's children. The cases cover repeated values, posting
 * order, auto-close at 100, cancelling by button, key or close, a cancel being accepted or
 * refused, resets, firmware mode, and placement over a parent window.
 */
#include "ProgressWidget.h"
#include "ProgressUpdateEvent.h"
#include "ProjectEvent.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Records the kinds of the progress updates delivered to the window, dropped
// ones included.
class CUpdateRecorder : public QObject
{
public:
    // The filter sees each event before the window does; returning false still lets the window
    // handle it.
    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (const auto* update = dynamic_cast<const CProgressUpdateEvent*>(inEvent))
            mKinds.push_back(update->GetKind());
        return false;
    }

    // Counts the recorded updates of one kind, whether or not the window went on to apply them.
    int Count(CProgressUpdateEvent::tKind inKind) const
    {
        return int(std::count(mKinds.begin(), mKinds.end(), inKind));
    }

    std::vector<CProgressUpdateEvent::tKind> mKinds;
};

// Records the project events posted to the application object.
class CProjectEventRecorder : public QObject
{
public:
    bool eventFilter(QObject* inWatched, QEvent* inEvent) override
    {
        // Installed on the application, the filter sees events for every object, so only those
        // sent to the application itself are kept.
        if (inWatched == QCoreApplication::instance()) {
            if (const auto* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
                mEvents.push_back({event->GetKind(), event->GetValue(), event->GetText(), event->GetToken()});
            }
        }
        return false;
    }

    struct stSeen {
        int kind;
        int value;
        QString text;
        uint32_t token;
    };
    std::vector<stSeen> mEvents;
};

// The operations report from the event-queue thread; so do the tests.
void OnWorker(const std::function<void()>& inWork)
{
    // Joining means every post has been made before the caller goes on, so a single Apply delivers
    // them all, and the posts come from a thread other than the GUI thread.
    std::thread worker(inWork);
    worker.join();
}

class ProgressWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { Make(false); }

    void Make(bool inFirmwareMode)
    {
        // The old window goes first, so that no window still filters through a recorder that is
        // about to be replaced.
        mWindow.reset();
        mRecorder = std::make_unique<CUpdateRecorder>();
        mWindow = std::make_unique<CProgressWidget>(nullptr, inFirmwareMode);
        mWindow->installEventFilter(mRecorder.get());
    }

    // Handles what the worker posted, as the GUI thread's loop would.
    void Apply()
    {
        // Event type 0 delivers every kind of event posted to the window; processEvents then
        // handles whatever else is pending.
        QCoreApplication::sendPostedEvents(mWindow.get(), 0);
        QCoreApplication::processEvents();
    }

    // The owner's usual start, then a percentage.
    void StartAt(float inPercent)
    {
        OnWorker([&] {
            mWindow->ResetAll();
            mWindow->SetTitle("Backup Project");
            mWindow->SetActive(true);
            mWindow->SetPercent(inPercent);
        });
        Apply();
        ASSERT_TRUE(mWindow->isVisible());
        // int() truncates, so a percent of 42.7 shows as 42 on the bar.
        ASSERT_EQ(Bar()->value(), int(inPercent));
    }

    void Press(int inKey)
    {
        QKeyEvent press(QEvent::KeyPress, inKey, Qt::NoModifier);
        // The key is sent straight to the window, so focus plays no part.
        QCoreApplication::sendEvent(mWindow.get(), &press);
    }

    void ClickCancel() { Button()->click(); }

    // The ways a user ends or dismisses the window.
    enum tMeans { kButton, kReturn, kEscape, kClose };
    void Use(tMeans inMeans)
    {
        switch (inMeans) {
        case kButton:
            ClickCancel();
            break;
        case kReturn:
            Press(Qt::Key_Return);
            break;
        case kEscape:
            Press(Qt::Key_Escape);
            break;
        case kClose:
            mWindow->close();
            break;
        }
    }

    // findChild returns the first child of the type, so these helpers rely on the window holding
    // one bar, one label and one button.
    QProgressBar* Bar() const { return mWindow->findChild<QProgressBar*>(); }
    QLabel* Label() const { return mWindow->findChild<QLabel*>(); }
    QPushButton* Button() const { return mWindow->findChild<QPushButton*>(); }

    // Declared before mWindow, so at teardown the window is destroyed before its filter.
    std::unique_ptr<CUpdateRecorder> mRecorder;
    std::unique_ptr<CProgressWidget> mWindow;
};

} // namespace

TEST_F(ProgressWidgetTest, StartsHiddenWithItsFixedTexts)
{
    // A fresh window is hidden, window-modal, fixed at 300 × 140, with a 0–100 bar and no abort
    // requested.
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_TRUE(mWindow->isWindow());
    EXPECT_EQ(mWindow->windowModality(), Qt::WindowModal);
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Work in progress..."));
    EXPECT_EQ(Label()->text(), QStringLiteral("Please wait..."));
    EXPECT_EQ(Button()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_EQ(Bar()->minimum(), 0);
    EXPECT_EQ(Bar()->maximum(), 100);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(mWindow->minimumSize(), QSize(300, 140));
    EXPECT_EQ(mWindow->maximumSize(), QSize(300, 140));
    EXPECT_FALSE(mWindow->AbortRequested());
}

TEST_F(ProgressWidgetTest, OwnersStartShowsTheWindow)
{
    OnWorker([&] {
        mWindow->ResetAll();
        mWindow->SetTitle("Restore Project");
        mWindow->SetText("Restoring Song...");
        mWindow->SetCanBeAborted(true);
        mWindow->SetActive(true);
    });
    // The setters only post updates; nothing shows until Apply delivers them.
    EXPECT_FALSE(mWindow->isVisible());
    Apply();
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Restore Project"));
    EXPECT_EQ(Label()->text(), QStringLiteral("Restoring Song..."));
    EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(ProgressWidgetTest, SamePercentIsPostedOnce)
{
    OnWorker([&] {
        // All three values truncate to 42, so only the first is posted.
        mWindow->SetPercent(42.7f);
        mWindow->SetPercent(42.7f);
        mWindow->SetPercent(42.2f);
    });
    Apply();
    EXPECT_EQ(mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Percent), 1);
    EXPECT_EQ(Bar()->value(), 42);

    OnWorker([&] { mWindow->SetPercent(43.0f); });
    Apply();
    EXPECT_EQ(mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Percent), 2);

    // Values a bad reply could produce stay inside the bar.
    OnWorker([&] { mWindow->SetPercent(std::numeric_limits<float>::quiet_NaN()); });
    Apply();
    EXPECT_EQ(Bar()->value(), 0);
    OnWorker([&] { mWindow->SetPercent(250.0f); });
    Apply();
    EXPECT_EQ(Bar()->value(), 100);
}

TEST_F(ProgressWidgetTest, AutoCloseHidesAtHundredEachTime)
{
    StartAt(10);
    OnWorker([&] { mWindow->SetPercent(100.0f); });
    Apply();
    // Without auto-close the window stays.
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_EQ(Bar()->value(), 100);

    // Set on the GUI thread; it takes effect for the next 100 that is applied.
    mWindow->SetAutoClose(true);
    const int before = mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Percent);
    OnWorker([&] { mWindow->SetPercent(100.0f); });
    Apply();
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_EQ(Bar()->value(), 100);

    OnWorker([&] {
        mWindow->SetActive(true);
        mWindow->SetPercent(100.0f);
    });
    Apply();
    EXPECT_FALSE(mWindow->isVisible());
    // Both later 100s are posted even though they equal the value already shown, and each hides
    // the window again.
    EXPECT_EQ(mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Percent), before + 2);
}

TEST_F(ProgressWidgetTest, CancelAtHalfWayWindsTheOperationDownOnceAccepted)
{
    StartAt(50);
    // The click only asks for an abort; the window stays up until the operation answers.
    ClickCancel();
    EXPECT_TRUE(mWindow->isVisible());

    // Until the operation has seen the cancel, what it reports still shows.
    OnWorker([&] { mWindow->SetPercent(60.0f); });
    Apply();
    EXPECT_EQ(Bar()->value(), 60);
    // Nothing has been accepted yet, because the worker has not read AbortRequested since the
    // click.
    EXPECT_FALSE(mWindow->AbortAccepted());

    OnWorker([&] {
        // Once the worker reads the request, the percent, title and can-be-aborted changes it
        // posts are dropped, while the error, text and button text still apply.
        ASSERT_TRUE(mWindow->AbortRequested());
        mWindow->SetPercent(70.0f);
        mWindow->SetTitle("ignored");
        mWindow->SetCanBeAborted(false);
        mWindow->SetErrorOut(true);
        mWindow->SetText("Backup Project cancelled.");
        mWindow->SetButtonText("OK");
    });
    Apply();
    EXPECT_TRUE(mWindow->AbortAccepted());
    EXPECT_EQ(Bar()->value(), 60);
    EXPECT_EQ(mWindow->windowTitle(), QStringLiteral("Backup Project"));
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_EQ(Label()->text(), QStringLiteral("Backup Project cancelled."));
    EXPECT_EQ(Button()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(mWindow->isVisible());

    // Its error reached the window: OK dismisses it.
    ClickCancel();
    EXPECT_FALSE(mWindow->isVisible());
    // The request stays set after the dismissal.
    EXPECT_TRUE(mWindow->AbortRequested());
}

// The cancel of a firmware update pressed just as the flash begins: the
// window still offered Cancel, but the download has already said that it
// cannot stop. The cancel is dropped and the flash stays in sight.
TEST_F(ProgressWidgetTest, ACancelTheOperationCannotHonourIsDropped)
{
    // Runs the same cancel twice: once before the window has applied the refusal, and once after.
    for (const bool windowLearnsFirst : {false, true}) {
        SCOPED_TRACE(windowLearnsFirst ? "window applies the refusal first" : "operation polls first");
        Make(true);
        StartAt(40);
        OnWorker([&] {
            mWindow->SetText("Burning...");
            mWindow->SetPercent(50.0f);
            // Posted but not yet applied, so the button is still enabled when the user clicks it.
            mWindow->SetCanBeAborted(false);
        });
        ASSERT_TRUE(Button()->isEnabled());
        ClickCancel();
        if (windowLearnsFirst)
            Apply();
        OnWorker([&] {
            // A cancel clicked while the refusal was pending never becomes a request.
            EXPECT_FALSE(mWindow->AbortRequested());
            mWindow->SetPercent(75.0f);
        });
        Apply();
        EXPECT_FALSE(mWindow->AbortRequested());
        EXPECT_FALSE(mWindow->AbortAccepted());
        EXPECT_TRUE(mWindow->isVisible());
        EXPECT_EQ(Bar()->value(), 75);
        EXPECT_EQ(Label()->text(), QStringLiteral("Burning..."));
        EXPECT_FALSE(Button()->isEnabled());

        // Once it may stop again, an old cancel does not end it.
        OnWorker([&] {
            // Allowing aborts again does not bring back the cancel that was dropped.
            mWindow->SetCanBeAborted(true);
            EXPECT_FALSE(mWindow->AbortRequested());
        });
        Apply();
        EXPECT_TRUE(Button()->isEnabled());
    }
}

// The restore of a damaged archive: its start resets the window, its check
// fails at once and shows the error. Whichever thread reports, the error is
// applied after the reset and the window can be dismissed.
TEST_F(ProgressWidgetTest, AnErrorPostedAfterAResetCanBeDismissed)
{
    for (const bool errorFromWorker : {false, true}) {
        for (const tMeans means : {kButton, kReturn, kEscape, kClose}) {
            SCOPED_TRACE(testing::Message() << "means " << means << (errorFromWorker ? ", error from worker" : ""));
            Make(false);
            // These run on the GUI thread, so the posted reset must still be applied before the
            // error that follows it.
            mWindow->SetActive(true);
            mWindow->ResetAll();
            mWindow->SetPercent(0.0f);
            const auto fail = [&] {
                mWindow->SetErrorOut(true);
                mWindow->SetButtonText("OK");
                mWindow->SetText("Restore error: Song.kob is not a valid archive", true);
            };
            if (errorFromWorker)
                OnWorker(fail);
            else
                fail();
            Apply();
            ASSERT_TRUE(mWindow->isVisible());
            ASSERT_EQ(Button()->text(), QStringLiteral("OK"));
            Use(means);
            EXPECT_FALSE(mWindow->isVisible());
            // Dismissing an error asks nothing of the next operation.
            EXPECT_FALSE(mWindow->AbortRequested());
        }
    }
}

// Shown over the window that started it, and kept on the screen.
TEST_F(ProgressWidgetTest, AppearsCentredOverItsParent)
{
    // availableGeometry is the screen area without docks and task bars.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        QRect parent;
        QPoint expected;
    } cases[] = {
        {QRect(area.left() + 200, area.top() + 100, 800, 600), QPoint(area.left() + 200 + 250, area.top() + 100 + 230)},
        // Past the bottom-right corner: the window stays inside.
        {QRect(area.right() - 100, area.bottom() - 50, 800, 600), QPoint(area.right() - 299, area.bottom() - 139)},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.setGeometry(c.parent);
        parent.show();
        CProgressWidget window(&parent, false);
        OnWorker([&] { window.SetActive(true); });
        // Only the window's posted events are delivered, and showing the window is enough to place
        // it.
        QCoreApplication::sendPostedEvents(&window, 0);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.geometry(), QRect(c.expected, QSize(300, 140))) << c.parent.x() << "," << c.parent.y();
    }
}

TEST_F(ProgressWidgetTest, UsersMeansOfCancelling)
{
    // At 0 and 50, the button and Escape request an abort and leave the window up; at 99 they also
    // hide it; at 100 they only hide it. Closing always hides the window and requests an abort
    // below 100.
    const struct {
        tMeans means;
        float percent;
        bool abort;
        bool visible;
    } cases[] = {
        {kButton, 0, true, true},     {kButton, 50, true, true}, {kButton, 99, true, false},
        {kButton, 100, false, false}, {kEscape, 50, true, true}, {kEscape, 99, true, false},
        {kEscape, 100, false, false}, {kClose, 50, true, false}, {kClose, 99, true, false},
        {kClose, 100, false, false},
    };
    for (const auto& c : cases) {
        Make(false);
        StartAt(c.percent);
        Use(c.means);
        EXPECT_EQ(mWindow->AbortRequested(), c.abort) << c.means << " at " << c.percent;
        EXPECT_EQ(mWindow->isVisible(), c.visible) << c.means << " at " << c.percent;
    }
}

TEST_F(ProgressWidgetTest, ReturnOnlyDismissesAFinishedOrFailedWindow)
{
    StartAt(50);
    // Return while the operation is running does nothing.
    Press(Qt::Key_Return);
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->AbortRequested());

    OnWorker([&] { mWindow->SetPercent(99.0f); });
    Apply();
    // Key_Enter, the keypad key, acts like Return: at 99 it hides the window without requesting an
    // abort.
    Press(Qt::Key_Enter);
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->AbortRequested());

    // An error shown at 30 %: Return hides, once.
    StartAt(30);
    // Even on the GUI thread, the error flag takes effect only after Apply.
    mWindow->SetErrorOut(true);
    Apply();
    Press(Qt::Key_Return);
    EXPECT_FALSE(mWindow->isVisible());
    mWindow->show();
    // After the window is shown again, a second Return leaves it up, so an error is dismissed only
    // once.
    Press(Qt::Key_Return);
    EXPECT_TRUE(mWindow->isVisible());
}

TEST_F(ProgressWidgetTest, WindowThatCannotBeAbortedIgnoresTheKeysButCloses)
{
    StartAt(50);
    OnWorker([&] { mWindow->SetCanBeAborted(false); });
    Apply();
    EXPECT_FALSE(Button()->isEnabled());

    // Called directly, the cancel slot does nothing while aborting is not allowed.
    mWindow->cancelPressed();
    Press(Qt::Key_Escape);
    Press(Qt::Key_Return);
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->AbortRequested());

    // Close still hides the window, but requests no abort.
    mWindow->close();
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->AbortRequested());

    // An error still lets the user put it away.
    mWindow->show();
    mWindow->SetErrorOut(true);
    Apply();
    // With an error out, Escape dismisses the window even though aborting is not allowed.
    Press(Qt::Key_Escape);
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->AbortRequested());
}

// A reset starts a new operation: it forgets the last one's cancel and ends
// its winding down, in the order it was posted.
TEST_F(ProgressWidgetTest, ResetStartsAfresh)
{
    StartAt(50);
    ClickCancel();
    OnWorker([&] {
        ASSERT_TRUE(mWindow->AbortRequested());
        mWindow->SetButtonText("OK");
        mWindow->SetCanBeAborted(false);
        // The reset clears the request at once on the calling thread, before any update reaches
        // the window.
        mWindow->ResetAll();
        // Forgotten at once, before the window has seen anything.
        EXPECT_FALSE(mWindow->AbortRequested());
        mWindow->SetPercent(20.0f);
    });
    Apply();
    // The reset's label text differs from the initial "Please wait..."; the earlier OK and the
    // disabled state are undone because the reset is applied after them, in posting order.
    EXPECT_EQ(Label()->text(), QStringLiteral("Work in Progress"));
    EXPECT_EQ(Bar()->value(), 20);
    EXPECT_EQ(Button()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_FALSE(mWindow->AbortAccepted());

    // The reset also allowed cancelling again.
    Press(Qt::Key_Escape);
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_TRUE(mWindow->AbortRequested());
}

TEST_F(ProgressWidgetTest, PercentsDroppedDuringACancelDoNotHideTheNextRun)
{
    StartAt(50);
    ClickCancel();
    OnWorker([&] {
        ASSERT_TRUE(mWindow->AbortRequested());
        // This 70 is dropped while the operation winds down.
        mWindow->SetPercent(70.0f);
    });
    Apply();
    ASSERT_EQ(Bar()->value(), 50);

    // A new run that skips the reset and reports 70 again.
    OnWorker([&] {
        mWindow->SetActive(true);
        // If the dropped 70 had counted as the last value posted, this one would be skipped and
        // the bar would stay at 50.
        mWindow->SetPercent(70.0f);
    });
    Apply();
    EXPECT_EQ(Bar()->value(), 70);
}

TEST_F(ProgressWidgetTest, SameTextIsPostedOnce)
{
    OnWorker([&] {
        // This text equals the label's initial text, so it is not posted.
        mWindow->SetText("Please wait...");
        mWindow->SetText("Receiving memo.txt");
        mWindow->SetText("Receiving memo.txt");
    });
    Apply();
    EXPECT_EQ(mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Text), 1);

    OnWorker([&] {
        mWindow->SetText("Receiving memo.txt", true);
        mWindow->ResetAll();
        mWindow->SetText("Receiving memo.txt");
        mWindow->SetText(nullptr);
    });
    Apply();
    // The second batch adds three Text updates although the text repeats, and the null text leaves
    // the label empty.
    EXPECT_EQ(mRecorder->Count(CProgressUpdateEvent::kProgressUpdate_Text), 4);
    EXPECT_EQ(Label()->text(), QString());
}

TEST_F(ProgressWidgetTest, ChangesArriveInPostingOrder)
{
    StartAt(0);
    OnWorker([&] {
        mWindow->SetButtonText("Close");
        mWindow->SetText("Screen shot saved.");
        mWindow->SetPercent(100.0f);
        mWindow->SetButtonText("OK");
    });
    Apply();
    // Only the last four are compared, because StartAt's own updates come before them.
    const std::vector<CProgressUpdateEvent::tKind> tail(mRecorder->mKinds.end() - 4, mRecorder->mKinds.end());
    EXPECT_EQ(tail, (std::vector<CProgressUpdateEvent::tKind>{CProgressUpdateEvent::kProgressUpdate_ButtonText,
                                                              CProgressUpdateEvent::kProgressUpdate_Text,
                                                              CProgressUpdateEvent::kProgressUpdate_Percent,
                                                              CProgressUpdateEvent::kProgressUpdate_ButtonText}));
    EXPECT_EQ(Button()->text(), QStringLiteral("OK"));
    EXPECT_EQ(Label()->text(), QStringLiteral("Screen shot saved."));
    EXPECT_EQ(Bar()->value(), 100);
}

TEST_F(ProgressWidgetTest, FirmwareModeReportsTheEndOnceAndCannotBeClosed)
{
    CProjectEventRecorder projectEvents;
    // Installed on the application to see the events posted to it; it is removed before
    // projectEvents goes out of scope.
    qApp->installEventFilter(&projectEvents);
    Make(true);
    StartAt(50);

    // In firmware mode, close is ignored.
    mWindow->close();
    EXPECT_TRUE(mWindow->isVisible());
    Press(Qt::Key_Escape);
    // Escape still records the abort request.
    EXPECT_TRUE(mWindow->AbortRequested());

    OnWorker([&] {
        mWindow->SetActive(true);
        mWindow->SetPercent(100.0f);
        mWindow->SetPercent(100.0f);
    });
    Apply();
    // The two 100s in one batch hide the window once.
    EXPECT_FALSE(mWindow->isVisible());
    // Never again in the window's life; nor does it hide itself again.
    OnWorker([&] {
        mWindow->SetActive(true);
        mWindow->SetPercent(100.0f);
    });
    Apply();
    // A later 100, even after SetActive, neither hides the window nor posts a second end event.
    EXPECT_TRUE(mWindow->isVisible());
    qApp->removeEventFilter(&projectEvents);

    // Exactly one end event is posted, with value 0, its own name as text, and no token.
    ASSERT_EQ(projectEvents.mEvents.size(), 1u);
    EXPECT_EQ(projectEvents.mEvents[0].kind, CProjectEvent::kProjectEvent_FirmwareUpdateDone);
    EXPECT_EQ(projectEvents.mEvents[0].value, 0);
    EXPECT_EQ(projectEvents.mEvents[0].text, QStringLiteral("FirmwareUpdateDone"));
    EXPECT_EQ(projectEvents.mEvents[0].token, CProjectEvent::kNoToken);
}

TEST_F(ProgressWidgetTest, OperationOnItsOwnThreadStopsWhenTheUserCancels)
{
    StartAt(0);
    std::atomic<bool> stopped{false};
    std::thread operation([&] {
        // The operation reads AbortRequested before each step and stops as soon as it is set.
        for (int step = 1; step <= 1000 && !mWindow->AbortRequested(); ++step) {
            mWindow->SetPercent(step / 10.0f);
            mWindow->SetText(step % 2 ? "odd block" : "even block");
            // Past a fifth, it goes on only once the Cancel was seen: the
            // operation cannot finish before the user presses it.
            while (step >= 200 && !mWindow->AbortRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mWindow->SetText("Backup Project cancelled.");
        mWindow->SetErrorOut(true);
        stopped = true;
    });
    // The bar reaches 20 once step 200 is applied; from there the operation waits for the cancel.
    const bool halfWay = NKDATest::WaitUntil([&] { return Bar()->value() >= 20; });
    // Clicked on the GUI thread while the operation is blocked waiting for it.
    ClickCancel();
    EXPECT_TRUE(NKDATest::WaitUntil([&] { return stopped.load(); }));
    operation.join();
    Apply();

    // This check comes after join, because leaving the test with a joinable std::thread would call
    // std::terminate.
    ASSERT_TRUE(halfWay);
    EXPECT_TRUE(mWindow->AbortRequested());
    // The operation stopped before reporting 100.
    EXPECT_LT(Bar()->value(), 100);
    EXPECT_EQ(Label()->text(), QStringLiteral("Backup Project cancelled."));
    // The error it set lets Return dismiss the window.
    Press(Qt::Key_Return);
    EXPECT_FALSE(mWindow->isVisible());
}
