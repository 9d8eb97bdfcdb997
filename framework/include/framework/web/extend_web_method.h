// Interface 16 of the HTTP module: adds a request method that HTTP start
// lines may begin with (WebDAV, systems-management traffic).
#pragma once

#include <cstdint>

namespace zorv {

class IExtendWebMethod {
 public:
  static constexpr uint32_t kInterface = 16;
  // False when the method is listed already or cannot be added.  The text
  // is copied.
  virtual bool AddMethod(const char* name) = 0;

 protected:
  ~IExtendWebMethod() = default;
};

}  // namespace zorv
