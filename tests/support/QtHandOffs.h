#pragma once

namespace NKDATest {

// Under ThreadSanitizer, lets it see Qt's hand-off of posted events and queued
// calls: Qt is not built with the sanitizer, so the lock that orders a post
// before its delivery is invisible to it, and every event handed from a
// console thread to the GUI thread would look like a data race. What a thread
// did before it posted (or invoked, or emitted) is made visible to every event
// delivered after that. Call first thing in main; does nothing in other
// builds.
void ShowQtHandOffsToThreadSanitizer();

} // namespace NKDATest
