#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace NKDATest {

// GNU tar, the reference for what another tool makes of an archive.
class CGnuTar
{
public:
    static constexpr const char* kPath = "/usr/bin/tar";

    static bool IsThere();
    // Runs tar in inFolder and waits for it; false unless it ran and exited
    // with 0. Its output and error output go to the given arrays.
    static bool Run(const QString& inFolder, const QStringList& inArguments, QByteArray* outOutput = nullptr,
                    QByteArray* outErrors = nullptr);
};

} // namespace NKDATest
