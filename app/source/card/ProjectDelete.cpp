/*
 * Deletes projects on the console, either one by name or a whole list shown in a progress widget.
 * A list first asks for exclusive access. Each reply, to that request and to every delete, then
 * comes to DeleteNext, which records any refusal, drops the name and sends the next delete through
 * SendDelete until the list is empty. Complete and processError both set the status back to idle,
 * restart MTC input and metering, and leave the widget showing an OK button; Complete also lists
 * the names that failed. mWaitingAccess tells the access reply apart from the delete replies.
 */
#include "ProjectDelete.h"

#include "Application.h"
#include "CardServices.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "MainWindow.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"

#include <QCoreApplication>

using namespace NKXProtocol;

using NCardServices::Communicator;
using NCardServices::Manager;
using NCardServices::SetMetering;

namespace {

const char* const kCompleted = "Delete project completed";
// Shown when the access asked for before a list's first delete is refused.
const char* const kAccessRefused = "Can not delete project in mixer";

QWidget* MainWindow()
{
    CApplication* app = CApplication::KDAApp();
    return app != nullptr ? app->GetMainWindow() : nullptr;
}

// Why the console refused to delete a project, by its status code.
QString RefusalReason(uint8_t inCode)
{
    // Any code without a reason of its own shows its number after the word error.
    switch (inCode) {
    case kCodeFileNotFound:
        return QStringLiteral("not on the card");
    case kCodeFailed:
        return QStringLiteral("protected or in use");
    case kCodeBusy:
        return QStringLiteral("the mixer is busy");
    default:
        return QStringLiteral("error %1").arg(inCode);
    }
}

} // namespace

CProjectDelete::CProjectDelete() : mTransferStatus(kTransferStatus_Idle), mPercent(0), mStep(0), mWaitingAccess(false)
{
}

CProjectDelete::~CProjectDelete()
{
    // Deleting a null pointer does nothing, so a widget that was never created needs no check.
    delete mProgress.data();
}

bool CProjectDelete::DeleteProject(tToken inToken, const QString& inName)
{
    // An empty list makes DeleteNext ignore the reply to this single delete, so that reply cannot
    // advance a list.
    mNames.clear();
    const std::string name = inName.toLatin1().toStdString();
    int sent;
    // During a restore the delete runs under the manager's timer with the delete deadline.
    // Otherwise metering is turned off only around the send.
    if (Manager().GetStatus(inToken) == kProjMgrStatus_Restore) {
        sent = Communicator().RequestDeleteProject(inToken, name);
        Manager().StartTimer(inToken, kDeleteDeadlineMs);
    } else {
        // The project manager watches this one's answer on its own: its
        // status is idle again at once.
        SetMetering(false);
        sent = Communicator().RequestDeleteProject(inToken, name);
        SetMetering(true);
    }
    // True only when the request went out; the console's answer comes later.
    return sent == 0;
}

bool CProjectDelete::AskDeleteProjects(const QStringList& inNames)
{
    return CProjectPrompts::Instance().AskList(MainWindow(), QStringLiteral("Delete?"),
                                               QStringLiteral("Are you sure you want to delete these projects?"),
                                               inNames, false);
}

bool CProjectDelete::DeleteProjects(tToken inToken, const QStringList& inNames)
{
    // Only one list runs at a time: a new list is refused while one is under way, and an empty
    // list is refused too.
    if (mTransferStatus != kTransferStatus_Idle || inNames.isEmpty())
        return false;
    // The widget is created once, under the main window, and reused for later lists.
    if (mProgress.isNull())
        mProgress = new CProgressWidget(MainWindow(), false);
    mProgress->SetAutoClose(CKDASettings().GetHideProgress());
    mNames = inNames;
    mFailed.clear();
    mPercent = 0;
    // Each name advances the bar by the same share. With 4 names the step is 25, so the names show
    // 0, 25, 50 and 75, and the end shows 100.
    mStep = 100.0f / static_cast<float>(inNames.size());

    // Shown first: that clears a cancel request left from the last list.
    mProgress->SetActive(true);
    mProgress->ResetAll();
    mProgress->SetErrorOut(false);
    mProgress->SetPercent(0.0f);
    mProgress->SetButtonText(CProgressWidget::kDefaultCancelButtonLabel);
    mProgress->SetTitle("Deleting Project");
    mProgress->SetText("Requesting Delete");

    // MTC input is stopped with 0 here. Complete and processError post the same event kind with 1.
    Manager().PostMainWindowEvent(QStringLiteral("StopMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 0,
                                  inToken);
    mTransferStatus = static_cast<tProjFileTransferStatus>(kTransferStatus_Deleting);
    SetMetering(false);
    // The first delete waits for the access: the first reply answers it.
    mWaitingAccess = true;
    Communicator().RequestExclusiveAccess(inToken, kAccessTake);
    Manager().StartTimer(inToken, kDeleteDeadlineMs);
    return true;
}

void CProjectDelete::DeleteNext(tToken inToken, uint8_t inCode)
{
    // Replies after the list has ended, or to a single delete (which leaves mNames empty), are
    // ignored.
    if (mTransferStatus == kTransferStatus_Idle || mNames.isEmpty())
        return;
    if (mWaitingAccess) {
        mWaitingAccess = false;
        if (inCode != kCodeOK) {
            processError(inToken, kAccessRefused);
            Manager().CancelTransfer(inToken);
            return;
        }
        SendDelete(inToken);
        return;
    }
    // A failed delete is kept with its reason, as name (not on the card), and the list goes on.
    if (inCode != kCodeOK)
        mFailed << QStringLiteral("%1 (%2)").arg(mNames.first(), RefusalReason(inCode));
    mNames.removeFirst();
    if (mNames.isEmpty()) {
        Complete(inToken);
        return;
    }
    mPercent += mStep;
    SendDelete(inToken);
}

void CProjectDelete::SendDelete(tToken inToken)
{
    // A name that cannot go out counts as refused; the list goes on.
    while (!mNames.isEmpty()) {
        const QString name = mNames.first();
        ShowProgress(mPercent, QStringLiteral("Deleting ") + name);
        // A name that fails CheckI11NChar is never sent. The loop tries the next name at once,
        // without waiting for a reply.
        if (CProjectManager::CheckI11NChar(name) &&
            Communicator().RequestDeleteProject(inToken, name.toLatin1().toStdString()) == 0) {
            Manager().StartTimer(inToken, kDeleteDeadlineMs);
            return;
        }
        mFailed << QStringLiteral("%1 (%2)").arg(name, QStringLiteral("invalid name"));
        mNames.removeFirst();
        mPercent += mStep;
    }
    // Reached when every remaining name was refused before it could be sent.
    Complete(inToken);
}

void CProjectDelete::Complete(tToken inToken)
{
    Manager().StopTimer(inToken);
    // Ended before the status leaves the list, which would otherwise end it
    // as interrupted.
    mTransferStatus = kTransferStatus_Idle;
    Manager().CompleteDeleteProject(inToken);
    Manager().PostMainWindowEvent(QStringLiteral("StartMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 1,
                                  inToken);
    SetMetering(true);
    // Without a widget the list still ends; only the messages are skipped.
    if (mProgress.isNull())
        return;
    mProgress->SetButtonText("OK");
    if (mFailed.isEmpty()) {
        ShowProgress(100.0f, QString::fromLatin1(kCompleted));
        return;
    }
    // Kept open until the user has read it; the names, however many, in a
    // box of their own on the GUI thread.
    mProgress->SetErrorOut(true);
    ShowProgress(100.0f, QStringLiteral("Not every project could be deleted."));
    const QString text = QStringLiteral("Could not delete:\n") + mFailed.join(QLatin1Char('\n'));
    // Queued on the application object, so the message box opens from its event loop after this
    // call returns; the text is captured by value.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text]() { CProjectPrompts::Instance().Inform(MainWindow(), QStringLiteral("Delete project"), text); },
        Qt::QueuedConnection);
}

void CProjectDelete::Abort(tToken inToken, const char* inMessage)
{
    // Acts only while a list runs. It reports the message, then tells the console the transfer is
    // cancelled.
    if (mTransferStatus == kTransferStatus_Idle)
        return;
    processError(inToken, inMessage);
    Communicator().SendAckNak(inToken, 0, kCodeCancelled, "Abort");
}

void CProjectDelete::processError(tToken inToken, const char* inMessage)
{
    Manager().StopTimer(inToken);
    if (!mProgress.isNull()) {
        mProgress->SetPercent(0.0f);
        mProgress->SetErrorOut(true);
        mProgress->SetText(inMessage, true);
        mProgress->SetButtonText("OK");
    }
    Manager().PostMainWindowEvent(QStringLiteral("StartMTCInput"), CProjectEvent::kProjectEvent_StopMTCInput, 1,
                                  inToken);
    SetMetering(true);
    // The access taken for the list is handed back, and the state is reset so a new list can
    // start.
    Communicator().RequestExclusiveAccess(inToken, kAccessReleaseAfterChange);
    mTransferStatus = kTransferStatus_Idle;
    mWaitingAccess = false;
    mNames.clear();
}

bool CProjectDelete::AbortRequested()
{
    // False when no widget was ever created.
    return !mProgress.isNull() && mProgress->AbortRequested();
}

void CProjectDelete::ShowProgress(float inPercent, const QString& inText)
{
    if (mProgress.isNull())
        return;
    // The widget receives the text as Latin-1 bytes.
    mProgress->SetText(inText.toLatin1().constData());
    mProgress->SetPercent(inPercent);
}
