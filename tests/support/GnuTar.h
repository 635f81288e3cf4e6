#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>
#include <vector>

namespace NKDATest {

// GNU tar, the reference for what another tool makes of an archive.
class CGnuTar
{
public:
    static constexpr const char* kPath = "/usr/bin/tar";

    // A member as tar lists it verbosely: the first letter of its mode ('-'
    // a file, 'd' a folder), its size, its path.
    struct stListed {
        char mType;
        uint64_t mSize;
        QString mPath;

        bool operator==(const stListed& inOther) const
        {
            return mType == inOther.mType && mSize == inOther.mSize && mPath == inOther.mPath;
        }
    };

    static bool IsThere();
    // Runs tar in inFolder and waits for it; false unless it ran and exited
    // with 0. Its output and error output go to the given arrays.
    static bool Run(const QString& inFolder, const QStringList& inArguments, QByteArray* outOutput = nullptr,
                    QByteArray* outErrors = nullptr);
    // The members of inArchive as "tar -tv" lists them, in its order; false,
    // with tar's messages, when tar failed or said anything.
    static bool List(const QString& inFolder, const QString& inArchive, std::vector<stListed>& outMembers,
                     QByteArray* outErrors = nullptr);
};

inline std::ostream& operator<<(std::ostream& outStream, const CGnuTar::stListed& inMember)
{
    return outStream << inMember.mType << ' ' << inMember.mSize << ' ' << inMember.mPath.toStdString();
}

} // namespace NKDATest
