#pragma once

#include <functional>

namespace NKDATest {

// Processes the GUI thread's events until the condition holds or the time-out
// passes; returns the condition's last value. The default time-out is long:
// it costs nothing when the event comes, and a loaded machine running the
// whole suite at once can stall a test for seconds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

} // namespace NKDATest
