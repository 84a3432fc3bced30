#pragma once

// Built with a sanitizer (scripts/sanitize), every memory access is checked and the same work
// takes several times as long: about four times under the address sanitizer, and more under the
// thread sanitizer, which also records every synchronisation. A timed check whose bound stays
// close to its work's own pace (a self-test's time bound, a stall limit a test's work must still
// outlast) scales by this; the released build's bounds are the factor 1.
#if defined(__SANITIZE_THREAD__)
inline constexpr int instrumentedSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int instrumentedSlowdown = 4;
#else
inline constexpr int instrumentedSlowdown = 1;
#endif
