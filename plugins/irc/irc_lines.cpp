// The line reader of followed IRC connections.  Each line is read once: a
// line whose end has not arrived is kept (up to kMaxLine bytes) and read
// whole with the packet that ends it; a longer unterminated run is read as
// it stands.  Lines of direction 0 go to "irc.request." + command word,
// the others to "irc.response." (named members, or every member in lower
// case while "all" or a prefix takes the family); PRIVMSG lines may carry
// a DCC offer.
#include "irc_inspector.h"

#include "framework/attribute_family.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr char kPrivmsg[] = "PRIVMSG ";
constexpr uint64_t kPrivmsgLength = sizeof kPrivmsg - 1;
// ':' 0x01 "DCC " after the target's blank; the line ends with 0x01.
constexpr uint8_t kDccStart[] = {':', 0x01, 'D', 'C', 'C', ' '};
constexpr uint8_t kCtcpQuote = 0x01;

uint64_t LineEnd(const FlowBuffer& b, uint64_t from) {
  const uint64_t lf = b.Find(from, static_cast<uint8_t>('\n'));
  const uint64_t cr = b.Find(from, static_cast<uint8_t>('\r'), lf);
  return cr < lf ? cr : lf;
}

// The identifiers a family trie holds for the bytes [from, to).
const IrcInspector::NameTrie::node* FindWord(const IrcInspector::NameTrie& names, const FlowBuffer& b,
                                             uint64_t from, uint64_t to) {
  if (from >= to || names.empty()) return nullptr;
  const IrcInspector::NameTrie::node* at = &names.root();
  for (uint64_t i = from; i < to && at; ++i) at = IrcInspector::NameTrie::child(at, b.At(i));
  return at;
}

}  // namespace

uint32_t IrcInspector::ReadLines(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  parent->AddCallback(conn, d, InspectorCallback::Bind<&IrcInspector::ReadLines>(this), Inspector::DataAfterSync);
  FlowBuffer& b = conn->DirectionBuffer();
  uint64_t start = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  while (start < b.End()) {
    const uint64_t end = LineEnd(b, start);
    if (end == b.End() && end - start < kMaxLine) {
      // The rest of this line comes with a later packet.
      b.read_position = start;
      return b.Sync() ? kKeepFollow : kDone;
    }
    if (end > start) ReadLine(b, start, end, d != 0);
    start = end + 1;
  }
  b.read_position = b.End();
  return kKeepFollow;
}

void IrcInspector::ReadLine(FlowBuffer& b, uint64_t start, uint64_t end, bool response) {
  uint64_t command = start;
  if (b.At(start) == ':') {
    const uint64_t blank = b.Find(start, static_cast<uint8_t>(' '), end);
    if (blank >= end) return;
    command = blank + 1;
  }
  if (command >= end) return;
  const uint64_t word_end = b.Find(command, static_cast<uint8_t>(' '), end);
  const uint64_t word_stop = word_end < end ? word_end : end;
  const NameTrie& names = response ? response_names_ : request_names_;
  const NameTrie::node* at = FindWord(names, b, command, word_stop);
  if (at && !at->values().empty()) {
    for (int id : at->values()) AttributeMgr::Dispatch(id, FlowString(&b, start, end - start), 0, 0);
  } else if (const int32_t every = EveryMemberId(names)) {
    DispatchUnnamed(every, b, command, word_stop, FlowString(&b, start, end - start));
  }
  if (end - command > 10 && b.Compare(command, kPrivmsg, kPrivmsgLength) == 0) ReadDccOffer(b, start, command, end);
}

void IrcInspector::DispatchUnnamed(int32_t family, const FlowBuffer& b, uint64_t from, uint64_t to,
                                   const FlowString& line) {
  // Members are named in lower case ("irc.request.nick").
  char member[kMaxMemberLength];
  if (to <= from || to - from > sizeof member) return;
  const uint64_t length = to - from;
  for (uint64_t i = 0; i < length; ++i) member[i] = static_cast<char>(murb_tolower(b.At(from + i)));
  AttributeMgr::DispatchMember(family, member, length, line, 0, 0);
}

void IrcInspector::ReadDccOffer(FlowBuffer& b, uint64_t start, uint64_t command, uint64_t end) {
  const uint64_t target = command + kPrivmsgLength;
  const uint64_t blank = b.Find(target, static_cast<uint8_t>(' '), end);
  if (blank >= end || end - (blank + 1) < sizeof kDccStart) return;
  if (b.Compare(blank + 1, kDccStart, sizeof kDccStart) != 0) return;
  const uint64_t text = blank + 1 + sizeof kDccStart;
  if (end - 1 < text || b.At(end - 1) != kCtcpQuote) return;
  const DccOffer offer = ParseDccOffer(b, text, end - 1);
  if (offer.has_file)
    AttributeMgr::Dispatch(dcc_filename_, FlowString(&b, offer.file_start, offer.file_end - offer.file_start), 0, 0);
  if (!offer.accepted) return;
  if (command - start > 2 && b.At(start) == ':')
    AttributeMgr::Dispatch(dcc_sender_, FlowString(&b, start + 1, command - start - 2), 0, 0);
  AttributeMgr::Dispatch(dcc_receiver_, FlowString(&b, target, blank - target), 0, 0);
  Endpoint endpoint;
  endpoint.address = offer.address;
  endpoint.port = offer.port;
  endpoint.transport = 0;
  if (IsLearnableEndpoint(endpoint.address, endpoint.port)) PostSyncEvent(kDccEvent, &endpoint, sizeof endpoint);
}

}  // namespace zorv
