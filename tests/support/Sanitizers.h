#pragma once

// VANTIL_SANITIZED is defined in a build under a sanitizer (address, thread or memory), whose runtime
// brings its own allocator and maps memory of its own as the program runs.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VANTIL_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define VANTIL_SANITIZED 1
 #endif
#endif
