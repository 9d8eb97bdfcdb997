// The pusher of one web site or network: rules of the HTTP header and TLS
// name stores name a connection after it.  Two members serve as callbacks:
//
//   InspectorCallback(pusher)                       pushes the protocol
//   HttpPusher::RefererCallback(pusher)             pushes it, then credits
//                                                   the page that referred
//                                                   the request
//
// The second is for advertising, analytics and delivery hosts: a request
// that arrived over HTTP with a "Referer: http://HOST..." is handed to the
// HTTP header store's "Host" rules for HOST, so that it is also named after
// the site whose page embeds it (docs/http-pusher.md).  A pusher lives on
// one worker thread and keeps nothing per connection.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"

namespace zorv {

struct FlowString;

// The host of a Referer value of `length` bytes that begins "http://":
// [begin, end) positions in the value, from 7 to the first '/' after it
// (or the end), less a ":port" among the last seven characters before it
// and one trailing dot.  False when there is no host.  `at(i)` gives the
// byte at position i < length.
template <typename ByteAt>
bool RefererHostRange(uint64_t length, ByteAt at, uint64_t& begin, uint64_t& end) {
  constexpr uint64_t kScheme = 7;  // "http://"
  constexpr uint64_t kPortWindow = 7;
  if (length <= kScheme) return false;
  uint64_t e = length;
  for (uint64_t i = kScheme; i < length; ++i)
    if (at(i) == '/') {
      e = i;
      break;
    }
  const uint64_t window = e > kScheme + kPortWindow ? e - kPortWindow : kScheme;
  for (uint64_t i = window; i < e; ++i)
    if (at(i) == ':') {
      e = i;
      break;
    }
  if (e > kScheme && at(e - 1) == '.') --e;
  if (e <= kScheme) return false;
  begin = kScheme;
  end = e;
  return true;
}

class HttpPusher : public Inspector {
 public:
  // The identifier of "HTTP" is looked up here: make pushers after the
  // names are registered (at bind).
  explicit HttpPusher(int32_t site_protocol);

  // Pushes the protocol unless it is the top already; kDone.
  InspectFn Inspect;
  // The push, then the Referer hand-off; kDone whatever the referring
  // site's rules answer.  No hand-off when the protocol was the top
  // already, outside HTTP, or from inside another rule's hand-off.
  InspectFn DispatchByReferer;

  static InspectorCallback RefererCallback(HttpPusher* pusher);
  int32_t site_protocol() const { return site_protocol_; }

 private:
  // Whether the push found the protocol on top already.
  bool PushSite(lyx::intrusive_ptr<Conn>& conn);
  void HandOffToReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t site_protocol_;
  int32_t http_protocol_;
};

}  // namespace zorv
