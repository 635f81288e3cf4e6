/*
 * Holds a console's serial number as raw bytes and converts it from text, in groups of four hex
 * digits, and back to text with or without zero padding. IsValid tests the bit fields packed into
 * the bytes against a check byte.
 */
#include "DeviceSerialNumber.h"

#include <QStringList>
#include <QTextStream>

#include <cstring>

CDeviceSerialNumber::CDeviceSerialNumber()
{
    std::memset(mBytes, 0, sizeof(mBytes));
}

CDeviceSerialNumber::CDeviceSerialNumber(const uint8_t* inBytes)
{
    std::memcpy(mBytes, inBytes, sizeof(mBytes));
}

CDeviceSerialNumber::CDeviceSerialNumber(const QString& inText) : CDeviceSerialNumber()
{
    Set(inText);
}

// Reads only the first three dash-separated groups; each must be exactly four hex digits.
// "1A2B-3C4D-5E6F" gives bytes 1A 2B 3C 4D 5E 6F. Any fault leaves every byte zero.
void CDeviceSerialNumber::Set(const QString& inText)
{
    uint8_t bytes[kNumBytes] = {};
    const QStringList groups = inText.split(QLatin1Char('-'));
    bool ok = groups.size() >= 3;
    for (int g = 0; ok && g < 3; ++g) {
        const QString& group = groups.at(g);
        if (group.size() != 4) {
            ok = false;
            break;
        }
        bool okHigh = false;
        bool okLow = false;
        const unsigned high = group.left(2).toUInt(&okHigh, 16);
        const unsigned low = group.right(2).toUInt(&okLow, 16);
        ok = okHigh && okLow;
        bytes[2 * g] = static_cast<uint8_t>(high);
        bytes[2 * g + 1] = static_cast<uint8_t>(low);
    }
    if (!ok)
        std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(mBytes, bytes, sizeof(mBytes));
}

bool CDeviceSerialNumber::IsValid() const
{
    bool allZero = true;
    bool allOnes = true;
    for (uint8_t b : mBytes) {
        allZero = allZero && b == 0x00;
        allOnes = allOnes && b == 0xFF;
    }
    // All-zero and all-0xFF bytes are rejected before any field is read.
    if (allZero || allOnes)
        return false;

    const unsigned b0 = mBytes[0], b1 = mBytes[1], b2 = mBytes[2], b3 = mBytes[3], b4 = mBytes[4];
    // The fields straddle byte boundaries: year is bit 0 of byte 0 followed by the top six bits of
    // byte 1.
    const unsigned year = ((b0 & 0x01) << 6) | (b1 >> 2);
    const unsigned month = ((b1 & 0x03) << 2) | (b2 >> 6);
    const unsigned day = (b2 >> 1) & 0x1F;
    const unsigned hour = ((b2 & 0x01) << 4) | (b3 >> 4);
    const unsigned minute = ((b3 & 0x0F) << 2) | (b4 >> 6);
    const unsigned second = b4 & 0x3F;
    // Byte 5 must equal the XOR of bytes 0 to 4.
    const unsigned check = b0 ^ b1 ^ b2 ^ b3 ^ b4;
    return year < 100 && month >= 1 && month <= 12 && day != 0 && hour < 24 && minute < 60 && second < 60 &&
           check == mBytes[5];
}

QString CDeviceSerialNumber::AsQString() const
{
    QString text;
    QTextStream stream(&text);
    stream << *this;
    stream.flush();
    return text;
}

QString CDeviceSerialNumber::AsFixedQString() const
{
    QString text;
    for (unsigned i = 0; i < kNumBytes; ++i) {
        if (i == 2 || i == 4)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(mBytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

bool CDeviceSerialNumber::operator==(const CDeviceSerialNumber& inOther) const
{
    return std::memcmp(mBytes, inOther.mBytes, sizeof(mBytes)) == 0;
}

QTextStream& operator<<(QTextStream& ioStream, const CDeviceSerialNumber& inSerial)
{
    for (unsigned i = 0; i < CDeviceSerialNumber::kNumBytes; ++i) {
        if (i == 2 || i == 4)
            ioStream << '-';
        // No zero padding: byte 0x0A prints as "A", so this text can be shorter than
        // AsFixedQString's and Set may not read it back.
        ioStream << QString::number(inSerial.GetByte(i), 16).toUpper();
    }
    return ioStream;
}
