#include "report_output.h"

#include <cerrno>
#include <cstdarg>

namespace zorv {

void ReportOutput::Failed() {
  // stdio leaves errno as the failed write set it; a stream in error
  // without one still failed.
  error_ = errno != 0 ? errno : EIO;
}

void ReportOutput::Write(const char* data, size_t length) {
  if (error_ || length == 0 || !out_) return;
  errno = 0;
  if (std::fwrite(data, 1, length, out_) != length) Failed();
}

void ReportOutput::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

void ReportOutput::VPrintf(const char* format, va_list args) {
  if (error_ || !out_) return;
  errno = 0;
  if (std::vfprintf(out_, format, args) < 0) Failed();
}

bool ReportOutput::Flush() {
  if (error_) return false;
  if (!out_) return true;  // fflush(nullptr) would flush every stream
  errno = 0;
  if (std::fflush(out_) != 0 || std::ferror(out_)) Failed();
  return !error_;
}

}  // namespace zorv
