// The body of a POST to "/" whose headers passed: its first piece must
// open with a message header whose length word plus 12 is the declared
// Content-Length.  Registered with the web parser for the request's next
// data, so the body is judged wherever the packets cut it.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv::xunlei {

class XunleiInspector;

class PostBody : public Inspector {
 public:
  PostBody(XunleiInspector* owner, uint64_t declared_length);
  ~PostBody() override;

  // kDone with XUNLEI pushed (and the URLs of a whole type-60 body
  // learnt), kNoMatch otherwise.
  InspectFn Inspect;

 private:
  lyx::intrusive_ptr<XunleiInspector> owner_;
  uint64_t declared_length_;
};

}  // namespace zorv::xunlei
