// The C helpers and logging that plug-ins call instead of the C library.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

#include "zorv/murb_c.h"

namespace {
std::mutex g_log_mutex;
}

extern "C" {

void murb_log_message(const char* level, const char* place, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::fprintf(stderr, "%s %s: %s\n", level ? level : "?", place ? place : "", text);
}

void murb_diag_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

size_t murb_strlen(const char* s) { return std::strlen(s); }
void* murb_memcpy(void* dst, const void* src, size_t n) { return n ? std::memcpy(dst, src, n) : dst; }
void* murb_memset(void* dst, int c, size_t n) { return n ? std::memset(dst, c, n) : dst; }
int murb_memcmp(const void* a, const void* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }
int murb_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int murb_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int murb_strcasecmp(const char* a, const char* b) { return ::strcasecmp(a, b); }
int murb_strncasecmp(const char* a, const char* b, size_t n) { return ::strncasecmp(a, b, n); }
const char* murb_strstr(const char* haystack, const char* needle) { return std::strstr(haystack, needle); }
const char* murb_strchr(const char* s, int c) { return std::strchr(s, c); }
int murb_toupper(int c) { return std::toupper(static_cast<unsigned char>(c)); }
int murb_tolower(int c) { return std::tolower(static_cast<unsigned char>(c)); }
int murb_atoi(const char* s) { return s ? static_cast<int>(std::strtol(s, nullptr, 10)) : 0; }

int murb_sscanf(const char* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(s, format, args);
  va_end(args);
  return n;
}

int murb_snprintf(char* dst, size_t n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = std::vsnprintf(dst, n, format, args);
  va_end(args);
  return r;
}

int64_t murb_mktime(int32_t sec, int32_t min, int32_t hour, int32_t mday, int32_t mon, int32_t year,
                    int32_t, int32_t, int32_t) {
  std::tm t{};
  t.tm_sec = sec;
  t.tm_min = min;
  t.tm_hour = hour;
  t.tm_mday = mday;
  t.tm_mon = mon;
  t.tm_year = year;
  return static_cast<int64_t>(::timegm(&t));
}

}  // extern "C"
