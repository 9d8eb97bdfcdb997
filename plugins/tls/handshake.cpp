#include "handshake.h"

namespace zorv {
namespace tls {

namespace {

enum MessageType : uint8_t {
  kHelloRequest = 0,
  kClientHello = 1,
  kServerHello = 2,
  kCertificate = 11,
  kServerKeyExchange = 12,
  kCertificateRequest = 13,
  kServerHelloDone = 14,
  kCertificateVerify = 15,
  kClientKeyExchange = 16,
  kFinished = 20,
};

constexpr uint16_t kExtServerName = 0;
constexpr uint16_t kExtAlpn = 16;
constexpr uint16_t kExtSessionTicket = 35;
constexpr uint8_t kHostName = 0;
constexpr uint64_t kHelloFixed = 35;  // version, random, session-id length

bool CopyBytes(const FlowBuffer& b, uint64_t offset, uint64_t n, lyx::string& out) {
  lyx::string copy;
  if (n != 0 && (!copy.resize(n) || !b.Copy(&copy[0], offset, n))) return false;
  out = static_cast<lyx::string&&>(copy);
  return true;
}

}  // namespace

uint32_t HandshakeParser::Need(const FlowBuffer& b, uint64_t n) const {
  if (end_ - cursor_ < n) return kNotTls;
  if (b.End() - cursor_ < n) return kKeepData;
  return kComplete;
}

uint32_t HandshakeParser::ReadLength(const FlowBuffer& b, uint64_t width) {
  if (uint32_t r = Need(b, width)) return r;
  counter_ = 0;
  for (uint64_t i = 0; i < width; ++i) counter_ = counter_ << 8 | b.At(cursor_ + i);
  if (counter_ > end_ - cursor_ - width) return kNotTls;
  cursor_ += width;
  return kComplete;
}

uint32_t HandshakeParser::ReadHelloStart(const FlowBuffer& b) {
  if (uint32_t r = Need(b, kHelloFixed - 1)) return r;
  cursor_ += kHelloFixed - 1;
  if (uint32_t r = ReadLength(b, 1)) {
    cursor_ -= kHelloFixed - 1;
    return r;
  }
  return kComplete;
}

uint32_t HandshakeParser::TakeSessionId(const FlowBuffer& b, lyx::string& id) {
  if (counter_ == 0) return kComplete;
  if (b.End() - cursor_ < counter_) return kKeepData;
  if (!CopyBytes(b, cursor_, counter_, id)) return kNoMemory;
  cursor_ += counter_;
  counter_ = 0;
  return kComplete;
}

bool HandshakeParser::Skip(const FlowBuffer& b) {
  uint64_t avail = b.End() > cursor_ ? b.End() - cursor_ : 0;
  uint64_t take = counter_ < avail ? counter_ : avail;
  cursor_ += take;
  counter_ -= take;
  return counter_ == 0;
}

uint32_t HandshakeParser::Dispatch(FlowBuffer& b, uint8_t direction, const PacketContext& ctx, uint64_t limit,
                                   uint64_t bound) {
  if (!owner_) return kNotTls;
  if (type_ == kNoMessage) {
    if (bound != kNoBound && (bound < start_ || bound - start_ < 4)) return kSpansRecords;
    if (b.End() < start_ || b.End() - start_ < 4) return kKeepData;
    uint32_t length = b.GetUInt24(start_ + 1);
    if (bound != kNoBound && length > bound - start_ - 4) return kSpansRecords;
    type_ = b.At(start_);
    start_ += 4;
    cursor_ = start_;
    end_ = start_ + length;
    sub_state_ = 0;
    counter_ = 0;
  }
  const uint32_t state = owner_->event_state;
  const bool from_client = state >= kEventClientHello && direction == owner_->client_direction;
  uint32_t r = kComplete;
  switch (type_) {
    case kClientHello:
      r = ParseClientHello(b, direction, ctx);
      if (r == kComplete) owner_->RaiseEvent(kEventClientHello, direction, ctx);
      break;
    case kServerHello:
      r = ParseServerHello(b, direction, ctx);
      if (r == kComplete) owner_->RaiseEvent(kEventServerHello, direction, ctx);
      break;
    case kCertificate:
      // The client's own certificate is of no use here: skipped.
      r = from_client ? SkipWhole(limit) : ParseCertificate(b, direction, ctx);
      break;
    case kServerHelloDone:
      if (from_client || end_ != start_) return kOutOfOrder;
      owner_->RaiseEvent(kEventServerHelloDone, direction, ctx);
      break;
    case kFinished:
      r = SkipWhole(b.End());
      break;
    case kHelloRequest:
    case kServerKeyExchange:
    case kCertificateRequest:
    case kCertificateVerify:
    case kClientKeyExchange:
      r = SkipWhole(limit);
      break;
    default:
      // Messages this parser does not know (certificate status, session
      // tickets, ...) are skipped once the server has answered.
      if (state < kEventServerHello) return kOutOfOrder;
      r = SkipWhole(limit);
      break;
  }
  if (r != kComplete) return r;
  type_ = kNoMessage;
  start_ = end_;
  return kComplete;
}

template <typename OnExtension>
uint32_t HandshakeParser::ParseExtensions(FlowBuffer& b, OnExtension on_extension) {
  while (cursor_ < end_) {
    if (uint32_t r = Need(b, 4)) return r;
    uint16_t type = b.GetUInt16(cursor_);
    uint16_t length = b.GetUInt16(cursor_ + 2);
    if (length > end_ - cursor_ - 4) return kNotTls;
    if (b.End() - cursor_ - 4 < length) return kKeepData;
    cursor_ += 4;
    if (uint32_t r = on_extension(type, length)) {
      cursor_ -= 4;
      return r;
    }
    cursor_ += length;
  }
  return kComplete;
}

uint32_t HandshakeParser::ParseClientHello(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  (void)direction;
  uint32_t r = kComplete;
  switch (sub_state_) {
    case 0:
      if ((r = ReadHelloStart(b))) return r;
      sub_state_ = 1;
      [[fallthrough]];
    case 1: {
      lyx::string id;
      if ((r = TakeSessionId(b, id))) return r;
      if (!id.empty() && !owner_->SetSessionId(reinterpret_cast<const uint8_t*>(id.c_str()), id.size()))
        return kNoMemory;
      sub_state_ = 2;
    }
      [[fallthrough]];
    case 2:
      if ((r = ReadLength(b, 2))) return r;  // cipher suites
      sub_state_ = 3;
      [[fallthrough]];
    case 3:
      if (!Skip(b)) return kMoreData;
      sub_state_ = 4;
      [[fallthrough]];
    case 4:
      if ((r = ReadLength(b, 1))) return r;  // compression methods
      sub_state_ = 5;
      [[fallthrough]];
    case 5:
      if (!Skip(b)) return kMoreData;
      if (cursor_ == end_) return kComplete;  // no extensions
      sub_state_ = 6;
      [[fallthrough]];
    case 6:
      // The extensions length bounds nothing: they run to the message end.
      if ((r = ReadLength(b, 2))) return r;
      counter_ = 0;
      sub_state_ = 7;
      [[fallthrough]];
    default:
      return ParseExtensions(
          b, [&](uint16_t type, uint16_t length) { return ParseClientHelloExtension(type, length, b, ctx); });
  }
}

uint32_t HandshakeParser::ParseClientHelloExtension(uint16_t type, uint16_t length, FlowBuffer& b,
                                                    const PacketContext& ctx) {
  if (type == kExtSessionTicket) {
    owner_->session_ticket_offered = length != 0;
    return kComplete;
  }
  if (type != kExtServerName) return kComplete;
  if (length < 2) return kNotTls;
  uint16_t list = b.GetUInt16(cursor_);
  if (list > length - 2) return kNotTls;
  uint64_t p = cursor_ + 2;
  const uint64_t list_end = p + list;
  bool seen_host = false;
  while (p < list_end) {
    if (list_end - p < 3) return kNotTls;
    uint8_t name_type = b.At(p);
    uint16_t n = b.GetUInt16(p + 1);
    if (n > list_end - p - 3) return kNotTls;
    if (name_type == kHostName && !seen_host) {
      seen_host = true;
      if (owner_->current_name.length == 0) {
        FlowString name(&b, p + 3, n);
        if (owner_->WantsMetadata(ctx)) {
          owner_->DispatchAttribute(kColumnHostname, name);
          owner_->DispatchAttribute(kColumnHost, name);
          owner_->DispatchAttribute(kColumnServerName, name);
        }
        if (!owner_->SetServerName(name)) return kNoMemory;
      }
    }
    p += 3 + uint64_t{n};
  }
  return kComplete;
}

uint32_t HandshakeParser::ParseServerHello(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  uint32_t r = kComplete;
  switch (sub_state_) {
    case 0:
      if ((r = ReadHelloStart(b))) return r;
      if (!owner_->SetServerRandom(FlowString(&b, cursor_ - 33, 32))) return kNoMemory;
      sub_state_ = 1;
      [[fallthrough]];
    case 1: {
      lyx::string id;
      if ((r = TakeSessionId(b, id))) return r;
      if (!id.empty()) owner_->OnServerSessionId(ClientAddress(*owner_, direction, ctx), id);
      sub_state_ = 2;
    }
      [[fallthrough]];
    case 2:
      if ((r = Need(b, 2))) return r;
      owner_->cipher_suite = b.GetUInt16(cursor_);
      cursor_ += 2;
      sub_state_ = 3;
      [[fallthrough]];
    case 3:
      if ((r = Need(b, 1))) return r;
      owner_->compression_method = b.At(cursor_);
      cursor_ += 1;
      if (cursor_ == end_) return kComplete;
      sub_state_ = 4;
      [[fallthrough]];
    case 4:
      // Extensions that do not fit leave a ServerHello without them.
      if (end_ - cursor_ < 2) return kComplete;
      if (b.End() - cursor_ < 2) return kKeepData;
      if (b.GetUInt16(cursor_) > end_ - cursor_ - 2) return kComplete;
      cursor_ += 2;
      sub_state_ = 5;
      [[fallthrough]];
    default:
      return ParseExtensions(b, [&](uint16_t type, uint16_t length) { return ParseServerHelloExtension(type, length, b); });
  }
}

uint32_t HandshakeParser::ParseServerHelloExtension(uint16_t type, uint16_t length, FlowBuffer& b) {
  if (type != kExtAlpn) return kComplete;
  if (length < 2) return kNotTls;
  uint16_t list = b.GetUInt16(cursor_);
  if (list > length - 2) return kNotTls;
  uint64_t p = cursor_ + 2;
  const uint64_t list_end = p + list;
  bool first = true;
  while (p < list_end) {
    uint8_t n = b.At(p);
    if (n > list_end - p - 1) return kNotTls;
    if (first && owner_->alpn.empty() && !owner_->SetAlpn(FlowString(&b, p + 1, n))) return kNoMemory;
    first = false;
    p += 1 + uint64_t{n};
  }
  return kComplete;
}

uint32_t HandshakeParser::ParseCertificate(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  uint32_t r = kComplete;
  if (sub_state_ == 0) {
    if ((r = Need(b, 3))) return r;  // the list length: the message end bounds the list
    cursor_ += 3;
    sub_state_ = 1;
  }
  while (cursor_ < end_ || sub_state_ == 2) {
    if (sub_state_ == 1) {
      // A certificate longer than the rest of its message is malformed.
      if ((r = ReadLength(b, 3))) return r;
      sub_state_ = 2;
    }
    if (!owner_->certificate_seen) {
      if (b.End() - cursor_ < counter_) return kKeepData;
      // A first certificate that does not read ends the stream as TLS.
      if (!owner_->OnFirstCertificate(FlowString(&b, cursor_, counter_), direction, ctx)) return kNotTls;
      cursor_ += counter_;
      counter_ = 0;
    } else if (!Skip(b)) {
      return kMoreData;
    }
    sub_state_ = 1;
  }
  return kComplete;
}

}  // namespace tls
}  // namespace zorv
