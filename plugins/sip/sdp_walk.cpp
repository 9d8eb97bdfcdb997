#include "sdp_walk.h"

namespace zorv {
namespace sip {

char SdpWalk::Key(const KeyValueEntry& e) const {
  const FlowBuffer* b = lines_.Buffer();
  if (!b || e.name_end == e.name_start) return 0;
  return static_cast<char>(b->At(e.name_start));
}

bool SdpWalk::Text(const KeyValueEntry& e, std::string_view& out) {
  const FlowBuffer* b = lines_.Buffer();
  if (!b || e.value_end < e.value_start) return false;
  const uint64_t n = e.value_end - e.value_start;
  if (!text_.resize(n)) return false;
  if (n > 0 && !b->Copy(&text_[0], e.value_start, n)) return false;
  out = std::string_view(text_.c_str(), n);
  return true;
}

bool SdpWalk::Seek(char type) {
  const Iterator end = lines_.Entries().end();
  for (Iterator at = it_; at != end; ++at) {
    const char k = Key(*at);
    if (k == type) {
      it_ = at;
      return true;
    }
    if (k == 'm') return false;
  }
  return false;  // the walk stays where it was
}

bool SdpWalk::NextMedia(SdpMedia& out) {
  out = SdpMedia();
  const Iterator end = lines_.Entries().end();
  while (it_ != end && Key(*it_) != 'm') ++it_;
  if (it_ == end) return false;
  const KeyValueEntry& e = *it_;
  ++it_;
  std::string_view v;
  SdpMediaLine line;
  if (!Text(e, v) || !ParseMediaLine(v, line)) return false;
  // The name is kept apart: the next line's text replaces text_.
  const uint64_t n = line.name.size();
  name_ = lyx::string();
  if (!name_.append(line.name.data(), n)) return false;
  out.name = std::string_view(name_.c_str(), n);
  out.port = line.port;
  out.transport = TransportOf(line.transport);
  return true;
}

bool SdpWalk::NextConnection(IpAddr& first, IpAddr& last) {
  first = last = IpAddr();
  if (!Seek('c')) return false;
  const KeyValueEntry& e = *it_;
  ++it_;
  std::string_view v;
  return Text(e, v) && ParseConnectionLine(v, first, last);
}

bool SdpWalk::NextCandidate(SdpCandidate& out) {
  out = SdpCandidate();
  while (Seek('a')) {
    const KeyValueEntry& e = *it_;
    ++it_;
    std::string_view v;
    if (!Text(e, v)) continue;
    if (!IsCandidateLine(v)) continue;
    return ParseCandidateLine(v, out);
  }
  return false;
}

}  // namespace sip
}  // namespace zorv
