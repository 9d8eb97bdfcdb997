#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <iterator>
#include <utility>

#include "group_memory.h"
#include "parallel_report.h"
#include "resident_memory.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

// What an open group holds while streaming (group_memory.h): its record,
// the block of its protocol stack and its line, its place in the order of
// groups and its index entry, and when it is still open at the end of the
// capture, its key for the merge over workers and the record's second
// place while it moves there (measured on the floods of bench/run_flood.sh).
constexpr int64_t kOpenGroupBytes = static_cast<int64_t>(sizeof(ConnRecord)) + 96 + 128 + 96 + 256;

// The writer formats a line per connection of captures with millions of
// them: digits by hand, not through printf.
void AppendDecimal(std::string& s, uint64_t v) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  s.append(p, static_cast<size_t>(end - p));
}

void AppendAddress(std::string& s, const IpAddr& a, bool v6) {
  if (!v6) {
    uint32_t v = a.V4();
    for (int i = 0; i < 4; ++i) {
      if (i) s += '.';
      AppendDecimal(s, (v >> (24 - 8 * i)) & 255);
    }
    return;
  }
  uint16_t w[8];
  for (int i = 0; i < 4; ++i) w[i] = static_cast<uint16_t>(a.hi >> (48 - 16 * i));
  for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<uint16_t>(a.lo >> (48 - 16 * i));
  // The longest run of two or more zero groups becomes "::".
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (w[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && w[j] == 0) ++j;
    if (j - i > best_len && j - i >= 2) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char kHex[] = "0123456789abcdef";
  const size_t start = s.size();
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      s += "::";
      i += best_len - 1;
      continue;
    }
    if (s.size() > start && s.back() != ':') s += ':';
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (w[i] >> shift) & 15;
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      s += kHex[nibble];
    }
  }
}

void AppendEndpoint(std::string& s, const IpAddr& a, uint16_t port, bool v6) {
  if (v6) s += '[';
  AppendAddress(s, a, v6);
  if (v6) s += ']';
  s += ':';
  AppendDecimal(s, port);
}

// The transports whose packets the report expects inside connections.
bool HasConnections(uint8_t proto) { return proto == 6 || proto == 17; }

// How one side of a record reads: a connection's end with its port; the
// address alone for packets that belong to no connection (their ports, if
// any, differ from packet to packet).  JSON keeps "address:0" for the
// transports without ports, the form flow tools key on.
void AppendSide(std::string& s, const ConnRecord& r, const IpAddr& a, uint16_t port, bool json) {
  if (r.kind == ConnRecord::kConnection) return AppendEndpoint(s, a, port, r.v6);
  if (json && !HasConnections(r.proto)) return AppendEndpoint(s, a, 0, r.v6);
  AppendAddress(s, a, r.v6);
}

// Packets of TCP or UDP that no connection took.
bool OutsideConnection(const ConnRecord& r) { return r.kind == ConnRecord::kIpGroup && HasConnections(r.proto); }

// A group's two addresses, the lower first: either direction is one group.
std::pair<const IpAddr&, const IpAddr&> LowerFirst(const IpAddr& a, const IpAddr& b) {
  if (a <= b) return {a, b};
  return {b, a};
}

bool StackHas(const std::vector<int32_t>& ids, int32_t id) {
  return id > 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The packets of an IP group are classified one by one, so they need not
// reach one stack: the group shows the deepest any of them reached (a
// truncated packet at the end does not take the group's name back), and
// between two of one depth the greater ids, then the greater current
// identifier.  The pick is the same in whatever order the packets, or the
// workers' parts of the group, come.
bool DeeperGroupStack(const std::vector<int32_t>& stack, int32_t current, const ConnRecord& than) {
  if (stack.size() != than.stack.size()) return stack.size() > than.stack.size();
  if (stack != than.stack) return stack > than.stack;
  return current > than.current;
}

void StackOf(Conn* conn, int32_t& current, std::vector<int32_t>& ids) {
  ids.clear();
  for (auto it = conn->app_stack.begin(); it != conn->app_stack.end(); ++it) ids.push_back(*it);
  current = conn->app_stack.Current();
}

std::string StackNames(const std::vector<int32_t>& ids, const char* separator) {
  std::string s;
  for (int32_t id : ids) {
    const char* name = GetProtocolName(id);
    if (!s.empty()) s += separator;
    s += name ? name : "?";
  }
  return s;
}

// Printable text stays as it is; anything else is written as hex.
void JsonString(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

// Protocol names as the writer needs them, looked up once per identifier.
class NameCache {
 public:
  const std::string& Of(int32_t id) {
    if (id <= 0 || id > kMaxCached) {
      const char* name = GetProtocolName(id);
      scratch_ = name ? name : "?";
      return scratch_;
    }
    return Slot(id).second;
  }
  // False for an identifier without a name.
  bool Known(int32_t id) { return id > 0 && id <= kMaxCached ? Slot(id).first == kNamed : GetProtocolName(id) != nullptr; }

 private:
  enum : uint8_t { kNotLooked, kNamed, kUnnamed };
  static constexpr int32_t kMaxCached = 1 << 16;
  std::pair<uint8_t, std::string>& Slot(int32_t id) {
    if (static_cast<size_t>(id) >= names_.size()) names_.resize(static_cast<size_t>(id) + 1);
    auto& slot = names_[static_cast<size_t>(id)];
    if (slot.first == kNotLooked) {
      const char* name = GetProtocolName(id);
      slot = {name ? kNamed : kUnnamed, name ? name : "?"};
    }
    return slot;
  }
  std::vector<std::pair<uint8_t, std::string>> names_;
  std::string scratch_;
};

namespace {

// The name the port table gave a connection that no plug-in named: the
// current identifier when it is not in the stack.  Empty otherwise.
const std::string& PortName(const ConnRecord& r, NameCache& names) {
  static const std::string kNone;
  if (r.current == 0) return kNone;
  for (int32_t id : r.stack)
    if (id == r.current) return kNone;
  return names.Of(r.current);
}

void AppendL4(std::string& s, const ConnRecord& r) {
  if (r.kind == ConnRecord::kFrameGroup) {
    s += '-';
  } else {
    s += TransportName(r.proto);
  }
}

void AppendPacketsAndBytes(std::string& s, const ConnRecord& r, const char* packets, const char* between,
                           const char* bytes, const char* end) {
  s += packets;
  AppendDecimal(s, r.packets[0]);
  s += between;
  AppendDecimal(s, r.packets[1]);
  s += bytes;
  AppendDecimal(s, r.bytes[0]);
  s += between;
  AppendDecimal(s, r.bytes[1]);
  s += end;
}

// How a value reads in a line: its text, and when only its beginning was
// kept, how much that is of how long it was; after a name's last value,
// how many of its values were left out.
void AppendTextValue(std::string& line, const AttributeView& v) {
  line += ' ';
  line += v.name;
  line += '=';
  line += v.text;
  if (v.cut) {
    line += "[cut: ";
    AppendDecimal(line, AttributeList::kMaxValueBytes);
    line += " of ";
    AppendDecimal(line, v.length);
    line += " bytes]";
  }
  if (v.last && v.left_out != 0) {
    line += " [";
    line += v.name;
    line += ": ";
    AppendDecimal(line, v.left_out);
    line += " more values left out]";
  }
}

void FormatText(const ConnRecord& r, NameCache& names, std::string& line) {
  AppendL4(line, r);
  if (r.kind != ConnRecord::kFrameGroup) {
    line += ' ';
    AppendSide(line, r, r.a, r.a_port, false);
    line += " <-> ";
    AppendSide(line, r, r.b, r.b_port, false);
  }
  if (OutsideConnection(r)) line += " outside a connection";
  AppendPacketsAndBytes(line, r, " packets ", "/", " bytes ", "");
  line += " [";
  for (size_t i = 0; i < r.stack.size(); ++i) {
    if (i) line += ' ';
    line += names.Of(r.stack[i]);
  }
  line += ']';
  const std::string& port_name = PortName(r, names);
  if (!port_name.empty()) {
    line += " (port ";
    line += port_name;
    line += ')';
  }
  r.attributes.ForEach([&](const AttributeView& v) { AppendTextValue(line, v); });
}

void FormatJson(const ConnRecord& r, NameCache& names, std::string& s) {
  s += "{\"l4\":\"";
  AppendL4(s, r);
  s += '"';
  if (r.kind != ConnRecord::kFrameGroup) {
    // Addresses and ports need no escapes.
    s += ",\"a\":\"";
    AppendSide(s, r, r.a, r.a_port, true);
    s += "\",\"b\":\"";
    AppendSide(s, r, r.b, r.b_port, true);
    s += '"';
  }
  if (OutsideConnection(r)) s += ",\"outside\":true";
  s += ",\"stack\":[";
  for (size_t i = 0; i < r.stack.size(); ++i) {
    if (i) s += ',';
    JsonString(s, names.Of(r.stack[i]));
  }
  s += ']';
  const std::string& port_name = PortName(r, names);
  if (!port_name.empty()) {
    s += ",\"port_name\":";
    JsonString(s, port_name);
  }
  AppendPacketsAndBytes(s, r, ",\"packets\":[", ",", "],\"bytes\":[", "]");
  s += ",\"attributes\":{";
  // A value cut short is an object of its kept text and full length; the
  // values of a name left out are counted under "left_out".
  std::string left_out;
  r.attributes.ForEach([&](const AttributeView& v) {
    if (v.first) {
      if (s.back() != '{') s += ',';
      JsonString(s, v.name);
      s += ":[";
    } else {
      s += ',';
    }
    if (v.cut) {
      s += "{\"value\":";
      JsonString(s, v.text);
      s += ",\"length\":";
      AppendDecimal(s, v.length);
      s += '}';
    } else {
      JsonString(s, v.text);
    }
    if (v.last) s += ']';
    if (v.last && v.left_out != 0) {
      left_out += left_out.empty() ? "" : ",";
      JsonString(left_out, v.name);
      left_out += ':';
      AppendDecimal(left_out, v.left_out);
    }
  });
  s += '}';
  if (!left_out.empty()) {
    s += ",\"left_out\":{";
    s += left_out;
    s += '}';
  }
  s += '}';
}

// The values of `from` into those of `into`, names and values in the order
// of the frames they were seen in, each name's first values kept as one
// worker would have kept them: every part holds the first of its own, so
// the first of both are among them, and whatever else either held or left
// out is left out.
void MergeAttributes(std::vector<NamedValues>& into, std::vector<NamedValues> from) {
  for (NamedValues& named : from) {
    auto at = std::find_if(into.begin(), into.end(), [&](const NamedValues& n) { return n.name == named.name; });
    if (at == into.end()) {
      into.push_back(std::move(named));
      continue;
    }
    std::vector<AttributeValue>& all = at->values;
    all.insert(all.end(), std::make_move_iterator(named.values.begin()), std::make_move_iterator(named.values.end()));
    std::stable_sort(all.begin(), all.end(), [](const AttributeValue& x, const AttributeValue& y) { return x.frame < y.frame; });
    at->left_out += named.left_out;
    if (all.size() > AttributeList::kMaxValuesPerName) {
      at->left_out += all.size() - AttributeList::kMaxValuesPerName;
      all.resize(AttributeList::kMaxValuesPerName);
    }
  }
  auto first_frame = [](const NamedValues& n) { return n.values.empty() ? UINT64_MAX : n.values.front().frame; };
  std::stable_sort(into.begin(), into.end(),
                   [&](const NamedValues& x, const NamedValues& y) { return first_frame(x) < first_frame(y); });
}

}  // namespace

std::string TransportName(uint8_t proto) {
  switch (proto) {
    case 1: return "ICMP";
    case 2: return "IGMP";
    case 4: return "IPIP";
    case 6: return "TCP";
    case 17: return "UDP";
    case 41: return "IPV6";
    case 47: return "GRE";
    case 50: return "ESP";
    case 51: return "AH";
    case 58: return "ICMPV6";
    case 89: return "OSPF";
    case 103: return "PIM";
    case 112: return "VRRP";
    case 132: return "SCTP";
    default: return "IP/" + std::to_string(proto);
  }
}

size_t WorkerReport::IpGroupKeyHash::operator()(const IpGroupKey& k) const {
  uint64_t h = k.low_lo * 0x9E3779B97F4A7C15ull;
  h ^= (k.high_lo + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2)) * 0xC2B2AE3D27D4EB4Full;
  h ^= (k.low_hi ^ (k.high_hi << 1)) + (uint64_t{k.proto} << 8 | uint64_t{k.v6}) + (h << 6) + (h >> 2);
  return static_cast<size_t>(h ^ (h >> 29));
}

size_t WorkerReport::StackHash::operator()(const std::vector<int32_t>& stack) const {
  uint64_t h = 1469598103934665603ull;
  for (int32_t id : stack) h = (h ^ static_cast<uint32_t>(id)) * 1099511628211ull;
  return static_cast<size_t>(h);
}

ConnRecord& WorkerReport::RecordFor(uint64_t key, uint64_t frame, ConnRecord::Kind kind) {
  if (queue_) {
    auto [open, inserted] = open_.try_emplace(key);
    if (inserted) {
      open->second.kind = kind;
      open->second.first_frame = frame;
    }
    return open->second;
  }
  bool inserted = false;
  const size_t at = by_conn_.FindOrInsert(key, records_.size(), inserted);
  if (inserted) {
    records_.emplace_back();
    records_.back().kind = kind;
    records_.back().first_frame = frame;
  }
  return records_[at];
}

ConnRecord* WorkerReport::ConnectionRecord(uint64_t key) {
  if (queue_) {
    auto open = open_.find(key);
    return open == open_.end() ? nullptr : &open->second;
  }
  const size_t at = by_conn_.Find(key);
  return at == RecordIndex::kNone ? nullptr : &records_[at];
}

void WorkerReport::StartStreaming(std::shared_ptr<StreamQueue> queue) {
  queue_ = std::move(queue);
  memory_limit_ = MemoryCeilingBytes();
}

// The group of `key`, opened (and the least recently seen groups ended,
// two at most, while the process is over its ceiling) when it is new.  A
// group ends with the capture, as in the default report, or early at the
// ceiling: groups are no connections, and no table times them out.
ConnRecord& WorkerReport::StreamedGroup(const IpGroupKey& key, uint64_t frame, bool& inserted) {
  auto found = open_groups_.find(key);
  inserted = found == open_groups_.end();
  if (!inserted) {
    auto at = found->second;
    group_order_.splice(group_order_.end(), group_order_, at);
    return at->record;
  }
  if (memory_limit_ != 0 && ProcessFootprint() + GroupMemory() > memory_limit_) {
    for (int i = 0; i < 2 && !group_order_.empty(); ++i) {
      EndGroup(group_order_.begin(), StreamMark{now(), frame + 1});
      ++groups_evicted_;
      CountEarlyEviction();
    }
  }
  ChargeGroupMemory(kOpenGroupBytes);
  group_order_.push_back(OpenGroup{key, ConnRecord{}});
  auto at = std::prev(group_order_.end());
  open_groups_.emplace(key, at);
  at->record.kind = ConnRecord::kIpGroup;
  at->record.first_frame = frame;
  return at->record;
}

void WorkerReport::EndGroup(std::list<OpenGroup>::iterator at, StreamMark end) {
  ChargeGroupMemory(-kOpenGroupBytes);
  open_groups_.erase(at->key);
  ended_groups_.push_back({std::max(end, tick_), std::move(at->record)});
  group_order_.erase(at);
}

void WorkerReport::Ended(uint64_t key, uint64_t end_ms, bool idle, uint64_t frame) {
  // Never before the last watermark: what ended before it is written
  // already.  The ticks sweep every table, so only an end no tick could see
  // (a table outside the sweeps) moves.
  if (queue_) ended_.emplace_back(key, std::max(StreamMark{end_ms, idle ? 0 : frame + 1}, tick_));
}

void WorkerReport::FinishEnded() {
  if (ended_.empty() && ended_groups_.empty()) return;
  std::vector<EndedRecord> done = std::move(ended_groups_);
  ended_groups_.clear();
  for (auto& [key, end] : ended_) {
    auto open = open_.find(key);
    if (open == open_.end()) continue;  // never seen in a packet, or a key shared with its parent
    TakePending(key, open->second, open->second.last_frame);
    done.push_back({end, std::move(open->second)});
    open_.erase(open);
  }
  ended_.clear();
  if (done.empty()) return;
  // The lines are formatted here, on the worker (StreamQueue).
  std::vector<StreamedLine> lines(done.size());
  for (size_t i = 0; i < done.size(); ++i) {
    lines[i].end = done[i].end;
    lines[i].first_frame = done[i].record.first_frame;
    if (queue_->lines) {
      queue_->lines->Write(done[i].record);
      lines[i].text.swap(queue_->lines->text());
    } else {
      lines[i].record = std::make_unique<ConnRecord>(std::move(done[i].record));
    }
  }
  done.clear();
  std::lock_guard<std::mutex> lock(queue_->mutex);
  for (StreamedLine& line : lines) queue_->ended.push_back(std::move(line));
}

void WorkerReport::SetWatermark(StreamMark mark) {
  tick_ = std::max(tick_, mark);
  if (!queue_) return;
  std::lock_guard<std::mutex> lock(queue_->mutex);
  queue_->watermark = tick_;
}

void WorkerReport::FreeLookups() {
  by_conn_.Clear();
  decltype(by_ip_group_)().swap(by_ip_group_);
  decltype(open_groups_)().swap(open_groups_);
  decltype(group_order_)().swap(group_order_);
  decltype(by_frame_group_)().swap(by_frame_group_);
  decltype(pending_)().swap(pending_);
  decltype(stack_)().swap(stack_);
}

void WorkerReport::StopStreaming() {
  FinishEnded();
  ChargeGroupMemory(-(kOpenGroupBytes) * static_cast<int64_t>(group_order_.size()));
  // One by one, each record's old place freed as it moves: the records
  // still open never take their memory twice.
  open_groups_.clear();
  for (auto it = open_.begin(); it != open_.end(); it = open_.erase(it)) records_.push_back(std::move(it->second));
  while (!group_order_.empty()) {
    records_.push_back(std::move(group_order_.front().record));
    group_order_.pop_front();
  }
  // In capture order, as the default report keeps them: the lines are
  // then formatted with each record freed at once (FormatWorkerReport).
  std::sort(records_.begin(), records_.end(),
            [](const ConnRecord& x, const ConnRecord& y) { return x.first_frame < y.first_frame; });
  by_ip_group_.clear();  // no packet follows
  by_frame_group_.clear();
  queue_.reset();
}

void WorkerReport::TakePending(uint64_t key, ConnRecord& record, uint64_t frame) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  record.attributes.TakeAll(it->second, frame);
  pending_.erase(it);
}

void WorkerReport::Attribute(Conn* conn, const char* name, const uint8_t* value, uint64_t length) {
  if (!conn || !name) return;
  if (!value) length = 0;
  // Every value; the list keeps its first bytes with its full length and
  // reads them as text or hex (AttributeList).
  pending_[conn->GetKey()].Add(name, std::string_view(reinterpret_cast<const char*>(value), length), 0);
}

void WorkerReport::Observe(uint64_t frame, Conn* conn, Conn* classification_conn, uint32_t wire_bytes) {
  if (!conn) return;
  int32_t current = 0;
  std::vector<int32_t>& stack = stack_;  // reused: no allocation per packet
  StackOf(conn, current, stack);
  ConnRecord* record = nullptr;
  int dir = 0;
  const Tuple& t = conn->GetTuple();
  if (conn != classification_conn) {
    record = &RecordFor(conn->GetKey(), frame, ConnRecord::kConnection);
    dir = conn->GetDirection() & 1;
    if (record->packets[0] + record->packets[1] == 0) {
      // The record reads client to server.  The stored tuple need not (a
      // TCP connection first seen at its SYN-ACK stores that segment's), so
      // the first packet's own endpoints and direction decide when the
      // layers left them on the classification connection.
      const Tuple* seen = classification_conn ? &classification_conn->GetTuple() : nullptr;
      const bool usable = seen && seen->proto == t.proto && seen->v6 == t.v6 &&
                          ((seen->src == t.src && seen->dst == t.dst) || (seen->src == t.dst && seen->dst == t.src));
      const Tuple& from = usable ? *seen : t;
      const bool swap = usable && dir == 1;
      record->proto = t.proto;
      record->v6 = t.v6;
      record->a = swap ? from.dst : from.src;
      record->b = swap ? from.src : from.dst;
      record->a_port = swap ? from.dport : from.sport;
      record->b_port = swap ? from.sport : from.dport;
    }
  } else if (t.proto != 0 || !t.src.IsUnspecified()) {
    const auto [x, y] = LowerFirst(t.src, t.dst);
    const IpGroupKey key{x.hi, x.lo, y.hi, y.lo, t.proto, t.v6};
    bool inserted = false;
    if (queue_) {
      record = &StreamedGroup(key, frame, inserted);
    } else {
      auto [it, added] = by_ip_group_.try_emplace(key, records_.size());
      inserted = added;
      if (inserted) {
        records_.emplace_back();
        records_.back().kind = ConnRecord::kIpGroup;
        records_.back().first_frame = frame;
      }
      record = &records_[it->second];
    }
    if (inserted) {
      record->proto = t.proto;
      record->v6 = t.v6;
      record->a = t.src;
      record->b = t.dst;
    }
    dir = record->a == t.src ? 0 : 1;
    // The tcp layer names the segments it keeps out of connections; a
    // header it could not read leaves no TCP on the stack.
    if (t.proto == 6) {
      if (tcp_id_ < 0) tcp_id_ = GetProtocolId("TCP");
      if (StackHas(stack, tcp_id_)) ++tcp_outside_;
    }
  } else {
    auto [it, inserted] = by_frame_group_.try_emplace(stack, records_.size());
    if (inserted) {
      records_.emplace_back();
      records_.back().kind = ConnRecord::kFrameGroup;
      records_.back().first_frame = frame;
    }
    record = &records_[it->second];
  }
  record->packets[dir] += 1;
  record->bytes[dir] += wire_bytes;
  record->last_frame = frame;
  const bool first_packet = record->packets[0] + record->packets[1] == 1;
  if (record->kind != ConnRecord::kIpGroup || first_packet || DeeperGroupStack(stack, current, *record)) {
    record->stack.assign(stack.begin(), stack.end());
    record->current = current;
  }
  TakePending(conn->GetKey(), *record, frame);
  // Values dispatched on the thread's classification connection during
  // this packet belong to this packet's record too.
  if (classification_conn && classification_conn != conn) TakePending(classification_conn->GetKey(), *record, frame);
  // Anything else waiting belongs to connections seen before.
  for (auto it = pending_.begin(); it != pending_.end();) {
    ConnRecord* found = ConnectionRecord(it->first);
    if (!found) {
      ++it;
      continue;
    }
    found->attributes.TakeAll(it->second, frame);
    it = pending_.erase(it);
  }
}

// Groups are per worker thread: the inner packets of tunnels between
// different outer hosts, or frames without IP, can reach several workers
// with one group key.  The report shows each group once.
uint64_t GroupHash(const ConnRecord& r) {
  if (r.kind == ConnRecord::kFrameGroup) return std::hash<std::string>()(StackNames(r.stack, " "));
  const auto [x, y] = LowerFirst(r.a, r.b);
  // Every word mixed in with a multiply and a shift: the addresses of a
  // flood differ in few bits.
  uint64_t h = (uint64_t{r.proto} << 1 | uint64_t{r.v6}) * 0x9E3779B97F4A7C15ull;
  for (uint64_t word : {x.hi, x.lo, y.hi, y.lo}) {
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

bool SameGroup(const ConnRecord& x, const ConnRecord& y) {
  if (x.kind != y.kind) return false;
  if (x.kind == ConnRecord::kFrameGroup) return StackNames(x.stack, " ") == StackNames(y.stack, " ");
  if (x.proto != y.proto || x.v6 != y.v6) return false;
  const auto [xl, xh] = LowerFirst(x.a, x.b);
  const auto [yl, yh] = LowerFirst(y.a, y.b);
  return xl == yl && xh == yh;
}

void MergeInto(ConnRecord& into, ConnRecord& from) {
  bool same_way = into.kind == ConnRecord::kFrameGroup || into.a == from.a;
  for (int d = 0; d < 2; ++d) {
    into.packets[same_way ? d : 1 - d] += from.packets[d];
    into.bytes[same_way ? d : 1 - d] += from.bytes[d];
  }
  const bool takes_stack = into.kind == ConnRecord::kIpGroup ? DeeperGroupStack(from.stack, from.current, into)
                                                               : from.last_frame > into.last_frame;
  if (takes_stack) {
    into.stack = from.stack;
    into.current = from.current;
  }
  into.last_frame = std::max(into.last_frame, from.last_frame);
  // Values and names in the order of the frames they were first seen in,
  // as one worker would have listed them.
  if (from.attributes.empty()) return;
  auto merged = into.attributes.Unpack();
  MergeAttributes(merged, from.attributes.Unpack());
  into.attributes = AttributeList::Pack(merged);
}

StreamQueue::StreamQueue(const ReportOptions& options, Formatting formatting)
    : lines(formatting == kOnWorker ? std::make_unique<ReportWriter>(options, nullptr) : nullptr) {}
StreamQueue::~StreamQueue() = default;

ReportWriter::ReportWriter(const ReportOptions& options, std::FILE* out)
    : options_(options), out_(out), output_(out), names_(std::make_unique<NameCache>()) {}
ReportWriter::~ReportWriter() = default;

void ReportWriter::Write(const ConnRecord& r) {
  line_.clear();
  if (options_.json) {
    FormatJson(r, *names_, line_);
  } else {
    FormatText(r, *names_, line_);
  }
  line_ += '\n';
  WriteLines(line_.data(), line_.size());
  const std::string& port_name = PortName(r, *names_);
  summary_key_.clear();
  if (!port_name.empty()) {
    summary_key_ = port_name;
    summary_key_ += " (port)";
  } else if (!r.stack.empty() && names_->Known(r.stack.back())) {
    summary_key_ = names_->Of(r.stack.back());
  } else {
    summary_key_ = "(none)";
  }
  auto found = summary_.find(summary_key_);
  if (found == summary_.end()) found = summary_.emplace(summary_key_, SummaryRow{}).first;
  SummaryRow& row = found->second;
  row.connections += 1;
  row.packets += r.packets[0] + r.packets[1];
  row.bytes += r.bytes[0] + r.bytes[1];
}

void ReportWriter::WriteLines(const char* text, size_t length) {
  if (out_) {
    output_.Write(text, length);
  } else {
    text_.append(text, length);
  }
}

void ReportWriter::AddSummary(const ReportWriter& other) {
  for (const auto& [key, row] : other.summary_) {
    SummaryRow& into = summary_[key];
    into.connections += row.connections;
    into.packets += row.packets;
    into.bytes += row.bytes;
  }
}

void ReportWriter::Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (options_.json) {
    std::vfprintf(stderr, format, args);
  } else {
    output_.VPrintf(format, args);
  }
  va_end(args);
}

void ReportWriter::Finish(std::vector<WorkerReport>& workers) {
  // A JSON report holds objects only: its notes go to standard error.
  const char* gap = options_.json ? "" : "\n";
  if (options_.summary) {
    if (!options_.unclassified_links.empty()) {
      Note("%s", gap);
      for (const auto& [link, count] : options_.unclassified_links)
        Note("%" PRIu64 " frames of link type %d not classified\n", count, link);
    } else if (options_.unclassified_frames) {
      Note("%s%" PRIu64 " frames of link type %d not classified\n", gap, options_.unclassified_frames,
           options_.link_type);
    }
  }
  if (options_.summary && !options_.json) {
    output_.Printf("\nsummary by protocol:\n");
    for (auto& [name, row] : summary_) {
      output_.Printf("  %-10s connections %" PRIu64 " packets %" PRIu64 " bytes %" PRIu64 "\n", name.c_str(),
                     row.connections, row.packets, row.bytes);
    }
  }
  if (options_.over_snapshot && options_.snapshot == ReportOptions::kMixedSnapshotLengths) {
    Note("%s%" PRIu64 " records longer than their interface's snapshot length: read as far as they were "
         "captured\n",
         gap, options_.over_snapshot);
  } else if (options_.over_snapshot) {
    Note("%s%" PRIu64 " records longer than the capture's snapshot length of %u bytes: read as far as "
         "they were captured\n",
         gap, options_.over_snapshot, options_.snapshot);
  }
  uint64_t tcp_outside = 0;
  for (auto& w : workers) tcp_outside += w.tcp_outside();
  if (tcp_outside == 0 || options_.follows_midstream_tcp) return;
  Note("%s%" PRIu64 " TCP packets outside connections: no handshake was seen; "
       "-o tcp.accept_nohandshake=1 follows connections picked up in the middle\n",
       gap, tcp_outside);
}

void WriteReport(std::vector<WorkerReport>& workers, const ReportOptions& options, std::FILE* out) {
  ReportWriter writer(options, out);
  WriteReportInParallel(workers, options, writer);
  writer.Finish(workers);
}

}  // namespace zorv
