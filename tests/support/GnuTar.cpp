#include "GnuTar.h"

#include <QFileInfo>
#include <QProcess>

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
    return finished && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

} // namespace NKDATest
