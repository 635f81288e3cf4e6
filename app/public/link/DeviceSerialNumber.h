#pragma once

#include <QString>

#include <cstdint>

class QTextStream;

// A console's 6-byte ID tag: a packed date and time of manufacture and an
// XOR check byte.
class CDeviceSerialNumber
{
public:
    enum : unsigned { kNumBytes = 6 };

    CDeviceSerialNumber();
    explicit CDeviceSerialNumber(const uint8_t* inBytes);
    explicit CDeviceSerialNumber(const QString& inText);

    // Reads the fixed text form; any other text gives all-zero bytes.
    void Set(const QString& inText);

    uint8_t GetByte(unsigned inIndex) const { return mBytes[inIndex]; }
    const uint8_t* GetBytes() const { return mBytes; }

    // Every date and time field in range and the check byte right; all-00 and
    // all-FF tags are never valid.
    bool IsValid() const;

    // Key form: each byte in hexadecimal without leading zeros, "A3-1F2B-03C".
    QString AsQString() const;
    // Fixed form: two digits per byte, "0A03-1F2B-003C"; Set reads it back.
    QString AsFixedQString() const;

    bool operator==(const CDeviceSerialNumber& inOther) const;
    bool operator!=(const CDeviceSerialNumber& inOther) const { return !(*this == inOther); }

private:
    uint8_t mBytes[kNumBytes];
};

// Writes the key form.
QTextStream& operator<<(QTextStream& ioStream, const CDeviceSerialNumber& inSerial);
