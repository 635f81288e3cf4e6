#pragma once

#include "ConnectionManager.h"
#include "ProjectMemoTransfer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTemporaryDir;
class QWidget;

// The card side of editing a project's memo, without the editor itself:
// the memo is read from the card into a private temporary file, handed to
// the caller to edit (memoRead), and the edited text goes back to the card
// as a one-member archive (Save). GUI thread. The card browser drives it:
//
//   connect(memo, &CProjectMemo::memoRead, [..](const QString& text) {
//       CEditMemoDialog dialog(browser);
//       dialog.SetMemoText(text);
//       if (dialog.exec() == QDialog::Accepted) memo->Save(dialog.MemoText());
//       else memo->Cancel();
//   });
//   memo->StartEdit(token, projectName);
//
// Every failure is shown to the user (title "Edit Project Memo") through the
// project prompts, on the parent widget. A read that fails ends the edit with
// memoFailed: a memo that could not be read is never offered for editing, so
// that what is on the card is not replaced by an empty memo. A save that
// fails (after memoFailed when the transfer had started) keeps the user's
// text: memoKept hands it back with the edit open again, for another Save or
// Cancel, since the card may have lost its old memo already.
class CProjectMemo : public QObject
{
    Q_OBJECT

public:
    enum tState { kState_Idle, kState_Reading, kState_Editing, kState_Writing };

    explicit CProjectMemo(QWidget* inParent = nullptr);
    ~CProjectMemo() override;

    // "/KORVID_KX-1600/bank001/<project>/memo.txt" (or the larger model's
    // folder); empty for a console of unknown model.
    static QString CardMemoPath(tToken inToken, const QString& inProjectName);
    // The file sent to the card: a 512-byte member header for the card path
    // without its leading '/', the memo one byte per character, zero bytes up
    // to the next 512-byte boundary. Empty when the path does not fit the
    // header.
    static QByteArray BuildMemoFile(const QString& inCardPath, const QString& inMemo, long inModified);
    // The memo in a file read from the card: after the 512-byte member
    // header, up to the first zero byte, one character per byte, without
    // trailing blanks.
    static QString ParseMemoFile(const QByteArray& inFile);

    // Reads the memo of a project on the console's card; memoRead follows
    // (with an empty text when the project has no memo). False when nothing
    // was started; the reason has been shown.
    bool StartEdit(tToken inToken, const QString& inProjectName);
    // After memoRead: the edited memo goes to the card; memoSaved or
    // memoFailed follows. False when nothing was sent; the reason has been
    // shown.
    bool Save(const QString& inMemo);
    // After memoRead: the user kept the memo as it is; nothing is sent.
    void Cancel();

    tState GetState() const { return mState; }
    tToken GetToken() const { return mToken; }
    QString GetProjectName() const { return mProjectName; }
    // Where the transfers' local file lives (empty while idle).
    QString GetLocalFile() const { return mLocalFile; }

signals:
    void memoRead(const QString& inMemo);
    void memoSaved();
    void memoFailed();
    void memoKept(const QString& inMemo);

private slots:
    void transferFinished(int inId, bool inError);

private:
    void fail(const QString& inWhat, const QString& inReason);
    // A save failed: the reason shown, the edit open again with its text.
    void keepMemo(const QString& inReason, bool inLater);
    static QString reasonText(CProjectMemoTransfer::tResult inResult, int inConsoleCode);
    void endEdit();

    QPointer<QWidget> mPromptParent;
    tState mState;
    tToken mToken;
    QString mProjectName;
    QString mCardPath;
    QString mLocalFile;
    // The text of the save under way.
    QString mText;
    std::unique_ptr<QTemporaryDir> mTempDir;
    int mReadId;
    int mWriteId;
};
