#pragma once

#include "ConnectionManager.h"

#include <QString>

#include <cstdint>
#include <string>

// Renames one project on a console's card. It keeps no state: the project
// manager's status (rename) marks the request under way, and the console's
// status reply ends it.
class CProjectRename
{
public:
    // The deadline of a rename: a console that never answers must not hold
    // the card browser for good.
    enum : unsigned { kRenameDeadlineMs = 180000 };

    // Sends the rename request; false when it could not be sent (names that
    // do not fit the frame or hold bytes a console does not take).
    bool RenameProject(tToken inToken, const std::string& inOldName, const std::string& inNewName);

    // What the user is told when the console refused the rename with the
    // status code, or did not answer (-1).
    static QString RefusalText(const QString& inOldName, const QString& inNewName, int inCode);

    const std::string& GetOldName() const { return mOldName; }
    const std::string& GetNewName() const { return mNewName; }

private:
    // The names of the rename under way, for the message of a refusal.
    std::string mOldName;
    std::string mNewName;
};
