#pragma once

// KDA_TEST_UNDER_TSAN is 1 in a ThreadSanitizer build (GCC or Clang), else 0.
#if defined(__SANITIZE_THREAD__)
#define KDA_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KDA_TEST_UNDER_TSAN 1
#endif
#endif
#ifndef KDA_TEST_UNDER_TSAN
#define KDA_TEST_UNDER_TSAN 0
#endif
