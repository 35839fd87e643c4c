// KVL_ADDRESS_SANITIZER is defined in builds under AddressSanitizer, which
// reserves terabytes of address space: tests that cap the address space run
// only without it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KVL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_ADDRESS_SANITIZER 1
#endif
#endif
