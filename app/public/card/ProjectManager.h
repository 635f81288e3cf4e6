#pragma once

#include "ConnectionManager.h"
#include "PortingLock.h"
#include "ProjectCF.h"
#include "ProjectManagerData.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QWidget;

// Runs everything done with the card in a console: the card scan, backups
// (and, joining them, restores, deletes, renames and memo transfers). One
// record per console token keeps the console's status, deadline and timers.
//
// Operations start on the GUI thread; replies and ticks arrive on the
// event-queue thread through the communicator. One recursive lock
// serialises both; it is never held while a box waits for the user. What
// the windows must learn travels as posted project events.
class CProjectManager : public QObject
{
    Q_OBJECT

public:
    enum : unsigned {
        // How long the card scan waits for each reply before it starts again
        // (twice) and then gives up.
        kCardScanDeadlineMs = 2000
    };

    static CProjectManager& Instance();
    // Ends the manager and its records, for tests; the next Instance starts
    // afresh. GUI thread, with the event queue stopped.
    static void Destroy();

    // The card as read so far (GUI thread).
    tCFStatus GetCFStatus(tToken inToken);
    bool HasValidCF(tToken inToken);
    stCFInfo GetCFInfo(tToken inToken);
    stProjEntryInfo GetProjectEntryInfo(tToken inToken, unsigned inIndex);
    std::string GetCurrentProjectName(tToken inToken);
    QStringList GetProjectEntryList(tToken inToken);
    // Of the names, in their order, those of protected projects on a card
    // that has been read completely; once per such entry.
    QStringList HasProtectedProjects(tToken inToken, const QStringList& inNames);
    // Whether a name can go to a console: every character in 1..127.
    static bool CheckI11NChar(const QString& inText);
    // Whether a project name from a console can name a file in a host
    // folder: not empty, ".", ".." and without '/' or NUL.
    static bool IsValidHostFileName(const QString& inName);
    // inFolder joined with inName and ".kob"; the folder may end in '/' or not.
    static QString ArchivePath(const QString& inFolder, const QString& inName);
    // Idle for a token that is no console's.
    tProjMgrStatus GetStatus(tToken inToken);

    // Starting and ending work. False when the token is no console's.
    bool RequestCFInfo(tToken inToken, uint8_t inKind);
    // Only while idle or reading the card information.
    bool RequestNumOfProject(tToken inToken);
    void refreshCFData(tToken inToken);
    void CompleteDeleteProject(tToken inToken);
    void SetProjectManagerIdle(tToken inToken);
    void CancelTransfer(tToken inToken);
    // GUI thread, at quit: every running transfer of every console ends as
    // its Cancel ends it; a memo transfer ends with an error.
    void CancelAllTransfers();
    // The console's deadline, acted on at the first tick after it.
    void StartTimer(tToken inToken, unsigned inMs);
    void StopTimer(tToken inToken);

    // GUI thread. Asks as the preferences say and starts the backup.
    void BackupProjects(tToken inToken, const QStringList& inNames, const QString& inFolder);
    // GUI thread. Checks the archives against the card and asks; the restore
    // itself starts where marked.
    void RestoreProjects(tToken inToken, const QStringList& inPaths);

    // GUI thread. Deleting and renaming projects on the card, refused (and
    // the user told) while the console is busy. One project goes without a
    // question (a restore replacing a project uses it in its own status); a
    // list asks first and shows its progress, false when nothing was
    // started. A rename the console refuses is told to the user; either way
    // the card is read again.
    void DeleteProject(tToken inToken, const QString& inName);
    bool DeleteProjects(tToken inToken, const QStringList& inNames);
    void RenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName);

    // Memo transfers: the id of the transfer, or -1 when none was started.
    // Refused unless the console is idle, so that a running backup or
    // restore is never overwritten.
    int RequestFileFromMixer(tToken inToken, const QString& inCardPath, const QString& inLocalFile);
    int SendFileToMixer(tToken inToken, const QString& inCardPath, const QString& inLocalFile);
    // How the console's memo transfer with that id ended (kResult_Running
    // while it runs); for an id the console no longer remembers,
    // kResult_Interrupted. The console's code goes to outConsoleCode.
    CProjectMemoTransfer::tResult GetMemoTransferResult(tToken inToken, int inId, int* outConsoleCode = nullptr,
                                                        CProjectMemoTransfer::tOldFile* outOldFile = nullptr);

    // From the communicator, on the event-queue thread.
    void MIDIEvent(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void PollingEvent(uint64_t inNow);

    // Posts a project event to the application object, or to the main
    // window (nothing while there is none); any thread.
    void PostApplicationEvent(const QString& inText, int inKind, int inValue, tToken inToken);
    void PostMainWindowEvent(const QString& inText, int inKind, int inValue, tToken inToken);

    // Tests: where project events go in place of the application object and
    // the main window (null: the real ones), and a shorter card-scan deadline
    // (0: the real one).
    void SetEventReceivers(QObject* inApplication, QObject* inMainWindow);
    void SetCardScanDeadline(unsigned inMs);
    unsigned GetCardScanDeadline() const;
    // Tests that drive time with ticks: the console's deadline that a tick
    // would act on (monotonic microseconds) and the milliseconds it was set
    // ahead; false when none is.
    bool GetDeadline(tToken inToken, uint64_t& outDeadline, unsigned& outMs);

signals:
    // A memo transfer with that id ended, with (true) or without an error.
    void commandFinished(int inId, bool inError);

protected:
    void customEvent(QEvent* inEvent) override;

private:
    friend class CProjectCF;
    friend class CProjectManagerData;

    CProjectManager();
    ~CProjectManager() override;

    // The token's record, made on first use; null when the connection
    // manager does not know the token.
    CProjectManagerData* Record(tToken inToken);
    // The existing record, or null.
    CProjectManagerData* FindRecord(tToken inToken);

    // The card scan has ended (complete or without a card): its deadline
    // and reply watch are stopped, the record goes idle when asked, and the
    // application learns of it.
    void CardScanEnded(tToken inToken, bool inIdle);

    // The record slots' work.
    void pollingTimeout(tToken inToken);
    void requestProjectList(tToken inToken);

    void handleBadChecksum(CProjectManagerData& ioRecord, unsigned inDeviceId, unsigned inLength,
                           const unsigned char* inBytes);
    void dispatch(CProjectManagerData& ioRecord, unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes);
    void processNotification(CProjectManagerData& ioRecord, unsigned inLength, const unsigned char* inBytes);
    void processStatusReply(CProjectManagerData& ioRecord, unsigned inDeviceId, unsigned inLength,
                            const unsigned char* inBytes);
    void processError(CProjectManagerData& ioRecord);
    void deadlineExpired(CProjectManagerData& ioRecord);
    // The card scan failed (a bad reply or a missed deadline): again while
    // retries are left, else given up with the status message's text.
    void cardScanFailed(CProjectManagerData& ioRecord, const char* inStatusText);

    // A rename ended with the console's code (-1: no answer, -2: not sent).
    void renameEnded(CProjectManagerData& ioRecord, int inCode);
    // A rename whose answer never came: whether the card as read shows it
    // done, and what the user is told when it does not.
    bool cardShowsRename(CProjectManagerData& ioRecord);
    void renameUnanswered(CProjectManagerData& ioRecord);
    // Idle, with nothing that a list's replies could be mistaken for.
    bool canStartList(tToken inToken);
    // A box on the GUI thread, from any thread.
    void informLater(const QString& inTitle, const QString& inText);

    bool confirmBackup(tToken inToken, const QStringList& inNames, const QString& inFolder);
    bool confirmRestore(const QStringList& inPaths, const QStringList& inOverwrite);
    // The confirmation of a backup or restore ("Backup", "Restore"): what is
    // overwritten, the items and a last line (none when empty). Whether to
    // ask, and how, follows from the count and the preference.
    bool askConfirmation(const QString& inWhat, const QStringList& inOverwritten, const QStringList& inItems,
                         const QString& inLastLine);

    bool isIdle(tToken inToken);
    // A memo read or write started with a new id; -1 when refused.
    int startMemoTransfer(tToken inToken, bool inWrite, const QString& inCardPath, const QString& inLocalFile);
    QWidget* mainWindow() const;
    QObject* applicationReceiver() const;
    QObject* mainWindowReceiver() const;

    static CProjectManager* sThis;

    mutable CPortingLock mLock;
    CProjectCF mProjectCF;
    int mCommandCounter;
    std::map<tToken, std::unique_ptr<CProjectManagerData>> mDataMap;

    QPointer<QObject> mApplicationReceiver;
    QPointer<QObject> mMainWindowReceiver;
    unsigned mCardScanDeadlineMs;
};
