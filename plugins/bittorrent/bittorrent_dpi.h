// One HTTP tracker announce: names the request, learns the announcing
// client from its "port=" parameter, and reads the compact peer lists of
// the tracker's bencoded reply ("5:peers", six bytes a peer; "6:peers6",
// eighteen), learning every listed peer.  Each piece of the reply teaches
// the whole entries it completes, so a string cut by the end of the reply
// teaches the entries before the cut, and a length that is not a whole
// number of entries is read down to one.  Made per announce by the HTTP
// rules' callback; lives while the web parser holds its callbacks.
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

  BittorrentDpi(BittorrentInspector* owner, int32_t tracker_id);
  ~BittorrentDpi() override;

  // The request first, then each piece of the reply.
  InspectFn Inspect;

  // Reads the peer string of a reply in b from its read position on; true
  // once it was read (or found empty), false while its key, length or
  // entries are still to come (the read position then stands after the
  // last whole entry read).  The peers are posted in events of up to 64.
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
