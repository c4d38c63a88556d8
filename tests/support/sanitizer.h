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
