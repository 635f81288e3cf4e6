#pragma once

#include <functional>

namespace NKDATest {

// Processes the GUI thread's events until the condition holds or the time-out
// passes; returns the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace NKDATest
