#pragma once

// How GoogleTest prints Qt's strings in a failing comparison: as quoted text
// (QByteArray as text and hex), not as "2-byte object <42-00>". Every test
// program sees these (TestSupport's users get this header forced in), so
// that all of a program's files print the same way.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

void PrintTo(const QString& inText, std::ostream* ioStream);
void PrintTo(const QByteArray& inBytes, std::ostream* ioStream);
void PrintTo(const QStringList& inList, std::ostream* ioStream);
