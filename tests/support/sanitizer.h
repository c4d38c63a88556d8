#pragma once

// GRAYEDGE_UNDER_ASAN is defined in builds with AddressSanitizer, whose
// shadow memory makes address-space limits and some process tests moot.
#if defined(__SANITIZE_ADDRESS__)
#define GRAYEDGE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRAYEDGE_UNDER_ASAN 1
#endif
#endif

// GRAYEDGE_UNDER_TSAN likewise for ThreadSanitizer, whose allocator fails
// outright under a cap on the address space.
#if defined(__SANITIZE_THREAD__)
#define GRAYEDGE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GRAYEDGE_UNDER_TSAN 1
#endif
#endif
