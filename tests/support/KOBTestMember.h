#pragma once

// For the test programs that link the application (CKOBHeader): header only.

#include "KOBHeader.h"

#include <QByteArray>

#include <functional>
#include <string>

namespace NKDATest {

// One archive member as the card's memo editor writes one (mode 0666, a
// fixed time), its data padded to whole blocks. inEdit may change the
// header's bytes before the checksum is written.
inline QByteArray KOBMember(const std::string& inPath, const QByteArray& inData, char inType = '0',
                            const std::function<void(char*)>& inEdit = nullptr)
{
    CKOBHeader header;
    header.WriteFilePath(inPath);
    header.WriteFileSize(unsigned(inData.size()));
    header.WriteAttribute(0xA4);
    header.WriteMTime(1234567);
    header.WriteTypeFlag(inType);
    QByteArray block(header.GetRawData(), CKOBHeader::kBlockSize);
    if (inEdit)
        inEdit(block.data());
    CKOBHeader edited(reinterpret_cast<const unsigned char*>(block.constData()));
    edited.WriteCheckSum();
    QByteArray bytes(edited.GetRawData(), CKOBHeader::kBlockSize);
    bytes += inData;
    bytes +=
        QByteArray((CKOBHeader::kBlockSize - inData.size() % CKOBHeader::kBlockSize) % CKOBHeader::kBlockSize, '\0');
    return bytes;
}

} // namespace NKDATest
