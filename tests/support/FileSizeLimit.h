#pragma once

#include <cstdint>

namespace NKDATest {

// A full disk without a full disk: while an object lives, no regular file of
// this process can grow past inBytes. A write that would pass the limit
// writes what fits and then fails with EFBIG ("File too large"), as a disk
// that fills up does with ENOSPC; SIGXFSZ is ignored so that the process
// lives on. Pipes and terminals are not affected. Held around the operation
// under test only: every thread of the process is limited meanwhile.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(uint64_t inBytes);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    // Whether the limit holds (setting it can be refused).
    bool IsSet() const { return mSet; }

private:
    uint64_t mOldSoft;
    bool mSet;
};

} // namespace NKDATest
