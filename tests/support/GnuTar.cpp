/*
 * Runs the tar at kPath through QProcess and parses its verbose listing. Run waits with no timeout
 * and hands back both output streams. List builds on Run with --numeric-owner -tvf, treats any
 * text on stderr as failure, and turns each output line into an stListed.
 */
#include "GnuTar.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace NKDATest {

bool CGnuTar::IsThere()
{
    return QFileInfo(QString::fromLatin1(kPath)).isExecutable();
}

bool CGnuTar::Run(const QString& inFolder, const QStringList& inArguments, QByteArray* outOutput, QByteArray* outErrors)
{
    QProcess tar;
    tar.setWorkingDirectory(inFolder);
    tar.start(QString::fromLatin1(kPath), inArguments);
    // Waits for tar's own end: it has no deadline to race.
    const bool finished = tar.waitForFinished(-1);
    if (outOutput != nullptr)
        *outOutput = tar.readAllStandardOutput();
    if (outErrors != nullptr)
        *outErrors = tar.readAllStandardError();
    // When the process could not start or crashed, this is false, and the outputs hold whatever
    // was read.
    return finished && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

bool CGnuTar::List(const QString& inFolder, const QString& inArchive, std::vector<stListed>& outMembers,
                   QByteArray* outErrors)
{
    outMembers.clear();
    QByteArray output;
    QByteArray errors;
    const bool ran =
        Run(inFolder, {QStringLiteral("--numeric-owner"), QStringLiteral("-tvf"), inArchive}, &output, &errors);
    if (outErrors != nullptr)
        *outErrors = errors;
    // Any text on stderr, a warning too, fails the listing even when the exit code is 0.
    if (!ran || !errors.isEmpty())
        return false;
    // "-rw-r--r-- 0/0 268435456 2024-01-02 03:04 path with spaces"
    static const QRegularExpression line(QStringLiteral("^(\\S)\\S*\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s(.*)$"));
    for (const QByteArray& text : output.split('\n')) {
        if (text.isEmpty())
            continue;
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        if (!match.hasMatch()) {
            if (outErrors != nullptr)
                *outErrors = "a line tar -tv does not write: " + text;
            return false;
        }
        // The captures are the first mode character, the size digits, and everything after the
        // single space that follows the time, so a path with spaces stays whole: '-', 268435456,
        // "path with spaces".
        outMembers.push_back({match.captured(1).at(0).toLatin1(), match.captured(2).toULongLong(), match.captured(3)});
    }
    return true;
}

} // namespace NKDATest
