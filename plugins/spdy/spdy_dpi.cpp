#include "spdy_dpi.h"

#include "framework/attribute_family.h"

#include "spdy_dictionary.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace spdy {

namespace {

constexpr uint64_t kCommonHeader = 8;
constexpr uint64_t kSynStreamFixed = 18;
constexpr uint64_t kStreamFixed = 12;

// Flags each control frame type may carry (index = type).
constexpr uint8_t kAllowedFlags[] = {0x01, 0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

Decompressor* ThreadDecompressor() { return InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor); }

struct TrieHit {
  FlowString value;
  uint32_t stream_id;
};

void DispatchHit(const char*, uint64_t, uint64_t, uint64_t, void* context, int id) {
  const TrieHit* hit = static_cast<const TrieHit*>(context);
  AttributeMgr::Dispatch(id, hit->value, 0, static_cast<int32_t>(hit->stream_id));
}

// Every entry whose name the trie holds gives its value to the ids found;
// while "all" or a prefix takes the family, the others go under their own
// names.
void DispatchNamed(const SpdyAttributes::NameTrie& names, const KeyValueHeader& header, FlowBuffer& inflated,
                   uint32_t stream_id) {
  if (names.empty()) return;
  const int32_t every = EveryMemberId(names);
  for (const KeyValueEntry& e : header.Entries()) {
    const uint8_t* text = nullptr;
    uint64_t span = 0;
    const uint64_t n = e.name_end - e.name_start;
    if (n == 0 || !inflated.GetSpan(e.name_start, &text, &span) || span < n) continue;
    TrieHit hit{header.Value(e), stream_id};
    const char* name = reinterpret_cast<const char*>(text);
    if (names.lookup(name, n, &DispatchHit, &hit) == 0 && every != 0)
      AttributeMgr::DispatchMember(every, name, n, hit.value, 0, static_cast<int32_t>(stream_id));
  }
}

}  // namespace

// ---- Attributes ----

bool SpdyAttributes::ValidName(const char* name) {
  if (!name) return false;
  uint64_t len = murb_strlen(name);
  uint64_t dot = 0;
  while (dot < len && name[dot] != '.') ++dot;
  if (dot + 3 >= len) return false;
  const uint64_t first = dot + (name[dot + 3] == 'q' ? 16 : 17);
  if (first >= len) return false;
  for (uint64_t k = first; k < len; ++k) {
    const unsigned char c = static_cast<unsigned char>(name[k]);
    if (c < '!' || c > '~' || (c == ':' && k != first)) return false;
  }
  return true;
}

// ---- Lifetime ----

SpdyDpi::SpdyDpi(int32_t protocol_id, const lyx::intrusive_ptr<KeyValueRuleStore>& http_rules,
                 const SpdyAttributes* attributes)
    : protocol_id_(protocol_id), http_rules_(http_rules), attributes_(attributes) {
  decompressor_ = ThreadDecompressor();
  if (decompressor_) {
    for (SpdyFrameState& f : frames_) f.compression = decompressor_->CreateStream(kHeaderDictionary, kHeaderDictionaryLength);
  }
}

SpdyDpi::~SpdyDpi() {
  streams_.clear();
  chain_.clear();
  http_rules_.reset();
  if (decompressor_) {
    decompressor_->DestroyStream(frames_[1].compression);
    decompressor_->DestroyStream(frames_[0].compression);
  }
  frames_[0].compression = frames_[1].compression = nullptr;
}

// ---- Frames ----

void SpdyDpi::StopOpposite(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent && conn) parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1, nullptr, Inspector::Stop);
}

uint32_t SpdyDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, kMemTag);
  if (!conn) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->DirectionBuffer();
  SpdyFrameState& f = frames_[d];
  Packet p{parent, packet, tuple, conn};
  uint64_t pos = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  uint32_t step = kFrameDone;
  while (pos < b.End()) {
    if (f.frame_end == 0 && (step = ReadFrameHeader(b, f, pos)) != kFrameDone) break;
    if ((step = ProcessFrame(p, b, f, pos)) != kFrameDone) break;
    f.ResetFrame();
  }
  b.read_position = pos;
  // A frame that must be seen whole waits in the buffer; one that cannot be
  // kept (the buffer refuses to hold more) ends the parse like a framing
  // error instead of waiting for ever.
  if (step == kNeedWhole && !b.Sync()) step = kFramingError;
  if (step >= kFramingError) {
    if (step == kNoMemory) ThrowError(kErrorNoMemory);
    state_word_ = kDone;
    StopOpposite(parent, conn);
    return kDone;
  }
  if ((conn->flags & ConnFlags::Metadata) && attributes_ && attributes_->HasSubscribers()) state_word_ |= kKeepAttributes;
  if (state_word_ == kDone) {
    StopOpposite(parent, conn);
  } else if (parent) {
    parent->RegisterCallback(conn, d, static_cast<Inspector*>(this), Inspector::Data);
  }
  return state_word_;
}

uint32_t SpdyDpi::ReadFrameHeader(FlowBuffer& b, SpdyFrameState& f, uint64_t& pos) {
  const uint64_t start = pos;
  if (b.End() - start < kCommonHeader) return kNeedWhole;
  const uint32_t word = b.GetUInt32(start);
  const uint8_t flags = b.At(start + 4);
  if (!(word & 0x80000000u)) {
    const uint32_t stream = word & 0x7FFFFFFFu;
    if (stream == 0 || (flags & ~0x01u)) return kFramingError;
    f.stream_id = stream;
    f.fin = flags & 0x01;
    f.type = kData;
    pos = start + kCommonHeader;
  } else {
    const uint16_t version = static_cast<uint16_t>((word >> 16) & 0x7FFF);
    if ((f.version != 0 && version != f.version) || (version != 2 && version != 3)) return kFramingError;
    f.version = version;
    const int32_t type = static_cast<int32_t>(word & 0xFFFF);
    if (type <= kData || type > kCredential) return kFramingError;
    if (flags & ~kAllowedFlags[type]) return kFramingError;
    uint64_t fixed = kCommonHeader;
    if (type == kSynStream) fixed = kSynStreamFixed;
    if (type == kSynReply || type == kHeaders || type == kRstStream) fixed = kStreamFixed;
    if (b.End() - start < fixed) return kNeedWhole;
    if (fixed > kCommonHeader) {
      f.stream_id = b.GetUInt32(start + 8) & 0x7FFFFFFFu;
      if (f.stream_id == 0) return kStreamError;
    }
    if (type != kRstStream) f.fin = flags & 0x01;
    if (type == kSynStream) f.unidirectional = (flags & 0x02) ? 1 : 0;
    f.type = type;
    pos = start + fixed;
  }
  f.frame_end = start + kCommonHeader + b.GetUInt24(start + 5);
  f.payload_start = pos;
  return kFrameDone;
}

uint32_t SpdyDpi::ProcessFrame(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos) {
  const bool whole = b.End() >= f.frame_end;
  switch (f.type) {
    case kData:
      return ProcessData(b, f, pos);
    case kSynStream:
      return ProcessSynStream(p, b, f, pos);
    case kSynReply:
    case kHeaders:
      return ProcessReply(p, b, f, pos);
    case kRstStream: {
      auto it = streams_.find(f.stream_id);
      if (it == streams_.end()) return kStreamError;
      if (!whole) break;
      streams_.erase(it);
      pos = f.frame_end;
      return kFrameDone;
    }
    case kGoAway:
      if (!whole) break;
      state_word_ = kDone;
      pos = f.frame_end;
      return kFrameDone;
    default:  // SETTINGS, NOOP, PING, WINDOW_UPDATE, CREDENTIAL: skipped
      if (!whole) break;
      pos = f.frame_end;
      return kFrameDone;
  }
  pos = b.End();
  return kFrameContinues;
}

uint32_t SpdyDpi::ProcessData(FlowBuffer& b, SpdyFrameState& f, uint64_t& pos) {
  auto it = streams_.find(f.stream_id);
  if (it == streams_.end()) return kStreamError;
  const bool whole = b.End() >= f.frame_end;
  const uint64_t limit = whole ? f.frame_end : b.End();
  if (attributes_ && (limit > pos || whole)) {
    const int32_t id = it->second.response_started ? attributes_->response_body : attributes_->request_body;
    const int32_t more = whole && f.fin ? 0 : 1;
    AttributeMgr::Dispatch(id, FlowString(&b, pos, limit - pos), more, static_cast<int32_t>(f.stream_id));
  }
  pos = limit;
  return whole ? kFrameDone : kFrameContinues;
}

uint32_t SpdyDpi::ProcessSynStream(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos) {
  if (streams_.find(f.stream_id) != streams_.end()) return kStreamError;
  if (b.End() < f.frame_end) return kNeedWhole;
  const uint8_t d = p.conn->GetDirection() & 1;
  const bool pushed = (f.stream_id & 1) == 0;
  SpdyStream record;
  record.request_direction = pushed ? d ^ 1 : d;
  record.response_started = pushed ? 1 : 0;
  if (f.fin) record.closed[d] = 1;
  if (f.unidirectional) record.closed[d ^ 1] = 1;
  while (streams_.size() >= kMaxStreams) {  // least recently used first
    streams_.erase(streams_.begin());
    CountTableEviction("spdy streams");
  }
  auto it = streams_.insert({f.stream_id, record});
  if (it == streams_.end()) return kNoMemory;
  SpdyStream& stream = it->second;
  ProcessHeaderBlock(p, b, f, pushed ? SpdyHeaderBlock::kPushed : SpdyHeaderBlock::kRequest, stream);
  EraseIfClosed(f.stream_id, stream);
  pos = f.frame_end;
  return kFrameDone;
}

uint32_t SpdyDpi::ProcessReply(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos) {
  auto it = streams_.find(f.stream_id);
  if (it == streams_.end()) return kStreamError;
  if (b.End() < f.frame_end) return kNeedWhole;
  const uint8_t d = p.conn->GetDirection() & 1;
  SpdyStream& stream = it->second;
  uint32_t kind = SpdyHeaderBlock::kResponse;
  if (f.type == kSynReply) {
    stream.response_started = 1;
  } else {
    stream.response_started = d != stream.request_direction ? 1 : 0;
    if (d == stream.request_direction) kind = SpdyHeaderBlock::kRequest;
  }
  if (f.fin) stream.closed[d] = 1;
  ProcessHeaderBlock(p, b, f, kind, stream);
  EraseIfClosed(f.stream_id, stream);
  pos = f.frame_end;
  return kFrameDone;
}

void SpdyDpi::EraseIfClosed(uint32_t stream_id, const SpdyStream& stream) {
  if (stream.closed[0] && stream.closed[1]) streams_.erase(stream_id);
}

// ---- Header blocks ----

void SpdyDpi::ProcessHeaderBlock(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint32_t kind, SpdyStream& stream) {
  Decompressor* inflater = ThreadDecompressor();
  if (!inflater) {
    state_word_ = kDone;
    return;
  }
  // The compressed block as one range: in place when one segment holds it.
  const uint64_t n = f.frame_end - f.payload_start;
  const uint8_t* input = nullptr;
  uint64_t span = 0;
  lyx::buffer<char> copy;
  if (n > 0 && (!b.GetSpan(f.payload_start, &input, &span) || span < n)) {
    if (!copy.resize(n) || !b.Copy(copy.data(), f.payload_start, n)) return;
    input = reinterpret_cast<const uint8_t*>(copy.data());
  }
  lyx::buffer<char> out;
  uint64_t out_length = 0;
  if (!inflater->InflateStream(f.compression, input, n, out, out_length)) return;
  copy.clear();
  FlowBuffer inflated;
  if (!inflated.Append(out.data(), out_length)) return;
  out.clear();
  SpdyHeaderBlock block;
  if (!ParseNameValueBlock(block, inflated, inflated.Begin(), inflated.End(), kind)) return;
  if (p.conn->flags & ConnFlags::Metadata) PublishHeaders(block, inflated, f.stream_id);
  if (f.stream_id != 1 && f.stream_id != 2) {
    state_word_ = kDone;  // only the first client and pushed streams are matched
    return;
  }
  if (http_rules_ && (state_word_ & kKeep)) MatchHeaderRules(p, block, inflated, f.stream_id, stream);
}

bool SpdyDpi::ParseNameValueBlock(SpdyHeaderBlock& block, FlowBuffer& buffer, uint64_t start, uint64_t end,
                                  uint32_t kind) {
  KeyValueHeader& h = block.header;
  if (h.State() == KeyValueHeader::kComplete) return true;
  h.SetBuffer(&buffer);
  block.start = start;
  if (end < start || end - start < 4) return false;
  uint64_t pos = start;
  const uint32_t count = buffer.GetUInt32(pos);
  pos += 4;
  for (uint32_t i = 0; i < count; ++i) {
    KeyValueEntry e;
    if (end - pos < 4) return false;
    const uint64_t name_length = buffer.GetUInt32(pos);
    pos += 4;
    if (name_length > end - pos) return false;
    e.name_start = pos;
    e.name_end = pos += name_length;
    if (end - pos < 4) return false;
    const uint64_t value_length = buffer.GetUInt32(pos);
    pos += 4;
    if (value_length > end - pos) return false;
    e.value_start = pos;
    e.value_end = pos += value_length;
    h.AddEntry(e);  // a pair that cannot be allocated is left out
  }
  h.SetState(KeyValueHeader::kComplete);
  block.end = pos;
  if (count != 0) block.kind = kind;
  return true;
}

uint64_t SpdyDpi::HostEnd(const FlowBuffer& buffer, uint64_t start, uint64_t end) {
  if (end <= start) return end;
  const uint64_t window = end - start < 7 ? end - start : 7;
  uint64_t colon = end;
  for (uint64_t at = end - window; at < end; ++at) {
    if (buffer.At(at) == ':') colon = at;
  }
  if (colon < end) {
    bool digits = true;
    for (uint64_t at = colon + 1; at < end && digits; ++at) digits = buffer.At(at) >= '0' && buffer.At(at) <= '9';
    if (digits) end = colon;
  }
  if (end > start && buffer.At(end - 1) == '.') --end;
  return end;
}

void SpdyDpi::MatchHeaderRules(Packet& p, SpdyHeaderBlock& block, FlowBuffer& inflated, uint32_t stream_id,
                               SpdyStream& stream) {
  KeyValueHeader& h = block.header;
  // The request as the method rules see it: {method, URI}.
  KeyValueEntry request;
  if (const KeyValueEntry* m = h.FindEntry(":method")) {
    request.name_start = m->value_start;
    request.name_end = m->value_end;
  }
  if (const KeyValueEntry* u = h.FindEntry(":path")) {
    request.value_start = u->value_start;
    request.value_end = u->value_end;
  }
  KeyValueEntry host;
  bool has_host = false;
  if (const KeyValueEntry* e = h.FindEntry(":host")) {
    host = {e->name_start + 1, e->name_end, e->value_start, HostEnd(inflated, e->value_start, e->value_end)};
    has_host = true;
  }
  h.AddEntry(request);
  if (has_host) h.AddEntry(host);
  for (const KeyValueEntry& e : h.Entries())
    http_rules_->SetupRule(inflated, e.name_start, e.name_end, e.value_start, e.value_end, chain_);

  current_block_ = &h;
  current_stream_id_ = stream_id;
  current_stream_ = &stream;
  const uint32_t r = ParentDpi::Handoff(this, chain_, p.packet, p.tuple, p.conn);
  state_word_ = (r & (kMoreData | kNoMatch)) ? kKeep : r;
  current_block_ = nullptr;
  current_stream_id_ = 0;
  current_stream_ = nullptr;
}

void SpdyDpi::PublishHeaders(const SpdyHeaderBlock& block, FlowBuffer& inflated, uint32_t stream_id) const {
  if (!attributes_ || block.kind == SpdyHeaderBlock::kNone) return;
  const FlowString whole(&inflated, block.start, block.end - block.start);
  const int32_t context = static_cast<int32_t>(stream_id);
  if (block.kind == SpdyHeaderBlock::kRequest || block.kind == SpdyHeaderBlock::kPushed) {
    AttributeMgr::Dispatch(attributes_->request_header, whole, 0, context);
    DispatchNamed(attributes_->request_names, block.header, inflated, stream_id);
  }
  if (block.kind == SpdyHeaderBlock::kResponse || block.kind == SpdyHeaderBlock::kPushed) {
    AttributeMgr::Dispatch(attributes_->response_header, whole, 0, context);
    DispatchNamed(attributes_->response_names, block.header, inflated, stream_id);
  }
}

// ---- What the children see ----

void* SpdyDpi::GetInterface(uint32_t id) {
  return id == kIfaceWebParent ? static_cast<IWebParent*>(this) : nullptr;
}

void SpdyDpi::AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t, InspectorCallback callback, uint32_t) {
  callback.reset();  // nothing is kept
}

bool SpdyDpi::GetHeader(const char* name, FlowString& out) { return current_block_ && current_block_->Find(name, out); }

bool SpdyDpi::GetBody(lyx::intrusive_ptr<Conn> conn, FlowString&, bool&) {
  conn.reset();
  return false;
}

uint32_t SpdyDpi::GetTransactionNumber(uint8_t) { return current_stream_id_; }

int32_t SpdyDpi::IsResponse(uint8_t) { return current_stream_ ? current_stream_->response_started : 0; }

bool SpdyDpi::GetHeaders(KeyValueHeader*&) { return false; }

}  // namespace spdy
}  // namespace zorv
