#pragma once

namespace NKDATest {

// Keeps the OpenGL drivers loaded so far in memory for the rest of the
// process. Mesa unloads its driver when the last context goes; the caches it
// keeps are then reported as leaks of an unknown module, which no suppression
// can name. Call once a GL widget has been shown.
void PinGLDrivers();

} // namespace NKDATest
