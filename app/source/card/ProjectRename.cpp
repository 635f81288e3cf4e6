/*
 * Starts a project rename on the mixer and words its refusals. RenameProject records both names,
 * checks them, sends the request and starts the manager's timer for the answer. RefusalText turns
 * a failure code into a message naming both projects.
 */
#include "ProjectRename.h"

#include "KXCommunicator.h"
#include "KXProtocol.h"
#include "ProjectManager.h"

using namespace NKXProtocol;

bool CProjectRename::RenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName)
{
    // Both names are kept before any check, so they hold the last request even when it returns
    // false.
    mOldName = inOldName;
    mNewName = inNewName;
    if (!CProjectManager::CheckI11NChar(QString::fromLatin1(inOldName.c_str())) ||
        !CProjectManager::CheckI11NChar(QString::fromLatin1(inNewName.c_str())))
        return false;
    // A nonzero result from the request counts as failure, and then no timer is started.
    if (CConnectionManager::Instance().GetKXCommunicator().RequestRenameProject(inToken, inOldName, inNewName) != 0)
        return false;
    CProjectManager::Instance().StartTimer(inToken, kRenameDeadlineMs);
    return true;
}

QString CProjectRename::RefusalText(const QString& inOldName, const QString& inNewName, int inCode)
{
    QString reason;
    switch (inCode) {
    case -1:
        reason = QStringLiteral("The mixer did not answer.");
        break;
    case -2:
        reason = QStringLiteral("The names are too long, or hold characters the mixer does not take.");
        break;
    case kCodeFileNotFound:
        reason = QStringLiteral("The project is no longer on the card.");
        break;
    case kCodeMalformed:
        reason = QStringLiteral("The mixer does not accept the new name.");
        break;
    case kCodeFailed:
        reason = QStringLiteral("The project is protected, or a project of that name exists.");
        break;
    case kCodeBusy:
        reason = QStringLiteral("The mixer is busy.");
        break;
    default:
        // Any other code is shown by number: 99 gives "The mixer refused it (error 99)."
        reason = QStringLiteral("The mixer refused it (error %1).").arg(inCode);
        break;
    }
    return QStringLiteral("Can not rename the project \"%1\" to \"%2\".\n%3").arg(inOldName, inNewName, reason);
}
