#pragma once

namespace NKDATest {

// Makes every later thread creation of this process fail, as an exhausted
// system would: for death tests, in their child process only. False when
// the limit could not be set.
bool ForbidNewThreads();

} // namespace NKDATest
