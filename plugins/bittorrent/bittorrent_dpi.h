// One HTTP tracker announce: names the request, learns the announcing
// client from its "port=" parameter, and reads the compact peer lists of
// the tracker's bencoded reply ("5:peers", six bytes a peer; "6:peers6",
// eighteen), learning every listed peer.  A peer string is read only once
// it is whole: one cut by the end of the reply, longer than kMaxPeerString
// or not a whole number of entries teaches nothing.  Made per announce by
// the HTTP rules' callback; lives while the web parser holds its callbacks.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {

class BittorrentInspector;
class FlowBuffer;
struct FlowString;

class BittorrentDpi : public Inspector {
 public:
  static constexpr uint32_t kIpv4Entry = 6;
  static constexpr uint32_t kIpv6Entry = 18;
  // A longer peer string is no tracker's: the reply is left alone.
  static constexpr uint32_t kMaxPeerString = 65536;

  BittorrentDpi(BittorrentInspector* owner, int32_t tracker_id);
  ~BittorrentDpi() override;

  // The request first, then each piece of the reply.
  InspectFn Inspect;

  // Reads the peer string of a reply in b from its read position on; true
  // once it was read (or found empty or malformed), false while its key,
  // length or bytes are still to come (its bytes are then kept from the
  // string's start on).  The peers are posted in events of up to 64.
  bool ParsePeers(FlowBuffer& b);

  uint32_t remaining() const { return remaining_; }
  uint32_t entry_size() const { return entry_size_; }

 private:
  uint32_t ParseAnnounce(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Reads the peer string's length after the key at c: the new c, or
  // false when its ':' is not buffered yet.
  bool ReadLength(FlowBuffer& b, uint64_t& c);

  lyx::intrusive_ptr<BittorrentInspector> owner_;
  uint32_t remaining_ = 0;
  uint32_t entry_size_ = 0;
  int32_t tracker_id_ = 0;
  bool request_seen_ = false;
};

}  // namespace zorv
