// The engine's C functions: heaps, logging and the C helpers plug-ins use
// instead of the C library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/api.h"

extern "C" {

// Thread-local heap: blocks are used and freed only by the worker thread
// that took them.  Null on failure.
MURB_API void* murb_malloc_local(size_t size);
MURB_API void murb_free_local(void* p);
// Shared heap: serves every thread and engine instance.
MURB_API void* murb_malloc_shared(size_t size);
MURB_API void murb_free_shared(void* p);

// level: "W", "I" or "A"; place: the qualified name of the logging method.
MURB_API void murb_log_message(const char* level, const char* place, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MURB_API void murb_diag_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

MURB_API size_t murb_strlen(const char* s);
MURB_API void* murb_memcpy(void* dst, const void* src, size_t n);
MURB_API void* murb_memset(void* dst, int c, size_t n);
MURB_API int murb_memcmp(const void* a, const void* b, size_t n);
MURB_API int murb_strcmp(const char* a, const char* b);
MURB_API int murb_strncmp(const char* a, const char* b, size_t n);
MURB_API int murb_strcasecmp(const char* a, const char* b);
MURB_API int murb_strncasecmp(const char* a, const char* b, size_t n);
MURB_API const char* murb_strstr(const char* haystack, const char* needle);
MURB_API const char* murb_strchr(const char* s, int c);
MURB_API int murb_toupper(int c);
MURB_API int murb_tolower(int c);
MURB_API int murb_atoi(const char* s);
MURB_API int murb_sscanf(const char* s, const char* format, ...) __attribute__((format(scanf, 2, 3)));
MURB_API int murb_snprintf(char* dst, size_t n, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Broken-down UTC time (C `tm` order, month 0-11, year since 1900) to the
// engine's time value, seconds since 1970.
MURB_API int64_t murb_mktime(int32_t sec, int32_t min, int32_t hour, int32_t mday, int32_t mon,
                             int32_t year, int32_t wday, int32_t yday, int32_t isdst);

}  // extern "C"
