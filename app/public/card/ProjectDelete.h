#pragma once

#include "ConnectionManager.h"
#include "ProgressWidget.h"
#include "ProjectBackup.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

// Deletes projects on one console's card: one project without a word (for
// the card browser, and for a restore replacing a project), or a list after
// the user's confirmation, with a progress window. A list takes exclusive
// access first and sends each delete only once the one before has answered,
// so every reply is matched with its request.
//
// Owned by the console's project-manager record, which routes the console's
// status replies, the deadline and the user's cancel to it and serialises
// the calls.
class CProjectDelete
{
public:
    enum : int { kTransferStatus_Deleting = 7 };
    // The deadline of each delete (and of the access request of a list).
    enum : unsigned { kDeleteDeadlineMs = 180000 };

    CProjectDelete();
    ~CProjectDelete();

    CProjectDelete(const CProjectDelete&) = delete;
    CProjectDelete& operator=(const CProjectDelete&) = delete;

    // Sends the delete request; outside a restore with the metering off
    // around it. False when the request could not be sent.
    bool DeleteProject(tToken inToken, const QString& inName);
    // GUI thread, without the project manager's lock (the dialog waits for
    // the user): whether the user agrees to delete the names.
    static bool AskDeleteProjects(const QStringList& inNames);
    // Starts the list the user agreed to, under the lock with the console
    // idle; false when a list is running already.
    bool DeleteProjects(tToken inToken, const QStringList& inNames);
    // A status reply while the list runs (event-queue thread): the answer to
    // the access request or to the delete in progress.
    void DeleteNext(tToken inToken, uint8_t inCode);
    // Ends the list with the message and tells the console (code 11);
    // nothing once the list has ended.
    void Abort(tToken inToken, const char* inMessage);
    // The progress window's cancel request.
    bool AbortRequested();

    tProjFileTransferStatus GetTransferStatus() const { return mTransferStatus; }
    // The progress window, made by the first list; null before.
    CProgressWidget* GetProgressWidget() const { return mProgress.data(); }

private:
    void SendDelete(tToken inToken);
    void Complete(tToken inToken);
    void processError(tToken inToken, const char* inMessage);
    void ShowProgress(float inPercent, const QString& inText);

    tProjFileTransferStatus mTransferStatus;
    // The names still to delete; the first is the one in progress.
    QStringList mNames;
    QPointer<CProgressWidget> mProgress;
    float mPercent;
    float mStep;
    // Exclusive access asked for, its answer not yet in.
    bool mWaitingAccess;
    // The names the console refused, with the reason.
    QStringList mFailed;
};
