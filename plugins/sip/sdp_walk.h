// One forward walk over the lines of an SDP body: the media lines in
// order, and for each the connection line and the candidates that belong
// to it (up to the next m= line).
#pragma once

#include <cstdint>
#include <string_view>

#include "sdp_lines.h"
#include "zorv/lyx/string.h"
#include "zorv/key_value_header.h"

namespace zorv {
namespace sip {

// A media line as the walk keeps it: its name copied out of the line.
struct SdpMedia {
  std::string_view name;
  uint16_t port = 0;
  SdpTransport transport = SdpTransport::kUdp;
};

class SdpWalk {
 public:
  explicit SdpWalk(const KeyValueHeader& lines) : lines_(lines), it_(lines.Entries().begin()) {}

  // The next m= line, the walk moving past it; false at the end or when
  // the line does not read (which ends the walk).
  // out.name stays valid until the next NextMedia.
  bool NextMedia(SdpMedia& out);
  // The next c= line before the next m= line, the walk moving past it even
  // when it does not read; false when there is none or it does not read.
  bool NextConnection(IpAddr& first, IpAddr& last);
  // The next a=candidate: line before the next m= line; other a= lines are
  // passed over.  False when there is none or it does not read.
  bool NextCandidate(SdpCandidate& out);

 private:
  using Iterator = KeyValueHeader::EntryList::const_iterator;

  char Key(const KeyValueEntry& e) const;
  // The value of the entry as text in text_, whatever its length (it lies
  // in the buffered message); false when it is not buffered or memory runs
  // out.
  bool Text(const KeyValueEntry& e, std::string_view& out);
  // Moves to the next line of the type before the next m= line (the m=
  // line itself for 'm'); false, not moving, when there is none.
  bool Seek(char type);

  const KeyValueHeader& lines_;
  Iterator it_;
  lyx::string text_;
  lyx::string name_;
};

}  // namespace sip
}  // namespace zorv
