/*
 * Gives GoogleTest printers for Qt strings: QString as quoted UTF-8 text, QByteArray as quoted
 * text followed by its bytes in hex, QStringList as braced, comma-separated quoted items.
 */
#include "QtPrinters.h"

#include <cstdio>

void PrintTo(const QString& inText, std::ostream* ioStream)
{
    *ioStream << '"' << inText.toStdString() << '"';
}

void PrintTo(const QByteArray& inBytes, std::ostream* ioStream)
{
    *ioStream << '"' << inBytes.toStdString() << "\" (";
    for (int i = 0; i < inBytes.size(); ++i) {
        char hex[4];
        // The cast to unsigned char keeps bytes of 0x80 and above as two hex digits, e.g. a byte
        // of -1 prints as FF.
        std::snprintf(hex, sizeof(hex), "%02X", static_cast<unsigned char>(inBytes[i]));
        *ioStream << (i > 0 ? " " : "") << hex;
    }
    *ioStream << ')';
}

void PrintTo(const QStringList& inList, std::ostream* ioStream)
{
    *ioStream << '{';
    for (int i = 0; i < inList.size(); ++i) {
        *ioStream << (i > 0 ? ", " : "");
        PrintTo(inList[i], ioStream);
    }
    *ioStream << '}';
}
