#pragma once
// Under ThreadSanitizer every access to memory costs some tens of times more than in the release
// build. A test that repeats its work only to try more inputs, frames or screen sizes finds no race
// the first rounds did not: under that sanitizer it takes the smaller figure, and the release and
// AddressSanitizer runs keep the whole.

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

template <class T>
constexpr T full_or_under_tsan(T full, T under_tsan) {
    return kThreadSanitizer ? under_tsan : full;
}
