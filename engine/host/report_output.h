// Where the report's bytes go: a stdio stream whose every write is
// checked.  The first failure is kept with its reason and every write after
// it is skipped, so that a full disk or a closed standard output ends the
// run with one message instead of a report silently cut short.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace zorv {

class ReportOutput {
 public:
  explicit ReportOutput(std::FILE* out) : out_(out) {}

  void Write(const char* data, size_t length);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VPrintf(const char* format, va_list args);
  // Hands what the stream buffers to the file; false once any write failed.
  bool Flush();

  bool failed() const { return error_ != 0; }
  // The errno of the first failure; 0 while every write succeeded.
  int error() const { return error_; }

 private:
  void Failed();

  std::FILE* out_;
  int error_ = 0;
};

}  // namespace zorv
