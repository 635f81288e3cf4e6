#pragma once

#include <QProcess>

#include <string>

namespace NKDATest {

// Waits up to inWaitMs for a child program to end. One that has not ended
// by then is taken as hung: gdb is attached to it and tells every thread's
// stack (within a wait of its own, so that gdb cannot hang the test
// either), and then the child is killed and reaped. Returns what gdb said,
// under a line naming the child, or that line and in a few words why there
// are no stacks; empty when the child ended in time or never started.
std::string WaitOrKillWithStacks(QProcess& ioChild, int inWaitMs);

} // namespace NKDATest
