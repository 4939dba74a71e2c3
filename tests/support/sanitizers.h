// Which sanitizer the tests are built with, for the few checks that a
// sanitizer's own workings make meaningless.
#pragma once

// clang names its sanitizers by feature, GCC by a macro of its own.
#if defined(__has_feature)
#define ZO_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define ZO_TEST_HAS_FEATURE(name) 0
#endif

namespace zo_test {

#if defined(__SANITIZE_ADDRESS__) || ZO_TEST_HAS_FEATURE(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || ZO_TEST_HAS_FEATURE(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace zo_test
