// The callback of the learnt download rules of one client: a GET whose URI
// ends in a learnt file name is XUNLEI when that client sends it.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv::xunlei {

class FilePusher : public Inspector {
 public:
  FilePusher(int32_t protocol_id, const IpAddr& client) : protocol_id_(protocol_id), client_(client) {}

  // kDone with XUNLEI pushed (made current whatever the top) when the
  // request comes from the client, kNoMatch from anyone else.
  InspectFn Inspect;

  const IpAddr& client() const { return client_; }

 private:
  int32_t protocol_id_;
  IpAddr client_;
};

}  // namespace zorv::xunlei
