#include "record.h"

namespace zorv {
namespace tls {

namespace {

enum ContentType : uint32_t { kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23 };
enum Sslv2Type : uint32_t { kSslv2ClientHello = 1, kSslv2ServerHello = 4, kSslv2MaxType = 8 };

constexpr uint64_t kTlsHeader = 5;
constexpr uint8_t kHandshakeClientHello = 1;
constexpr uint8_t kHandshakeServerHello = 2;
constexpr uint64_t kSslv2ClientHelloFixed = 9;
constexpr uint64_t kSslv2ServerHelloFixed = 11;

// Bytes buffered from offset on (0 when offset lies beyond the end).
uint64_t Buffered(const FlowBuffer& b, uint64_t offset) { return b.End() > offset ? b.End() - offset : 0; }

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

uint32_t ParseTlsHeader(const FlowBuffer& b, uint64_t offset, uint64_t& length) {
  if (Buffered(b, offset) < kTlsHeader) return kHeaderIncomplete;
  uint8_t type = b.At(offset);
  if (type < kChangeCipherSpec || type > kApplicationData) return kHeaderInvalid;
  uint8_t major = b.At(offset + 1), minor = b.At(offset + 2);
  if (!(major == 2 && minor == 0) && !(major == 3 && minor <= 3)) return kHeaderInvalid;
  length = b.GetUInt16(offset + 3);
  return type;
}

uint32_t ParseSslv2Header(const FlowBuffer& b, uint64_t offset, uint64_t& header_length, uint64_t& record_length,
                          uint64_t& padding) {
  if (Buffered(b, offset) < 2) return kHeaderIncomplete;
  uint8_t b0 = b.At(offset), b1 = b.At(offset + 1);
  uint64_t hl = 2, len = 0, pad = 0;
  if (b0 & 0x80) {
    len = uint64_t{b0 & 0x7Fu} << 8 | b1;
  } else {
    hl = 3;
    len = uint64_t{b0 & 0x3Fu} << 8 | b1;
  }
  if (Buffered(b, offset) < hl + 3) return kHeaderIncomplete;
  if (hl == 3) pad = b.At(offset + 2);
  uint8_t type = b.At(offset + hl);
  if (type > kSslv2MaxType) return kHeaderInvalid;
  header_length = hl;
  record_length = len;
  padding = pad;
  return type;
}

uint32_t CheckSslv2ClientHello(const FlowBuffer& b, uint64_t body, uint64_t record_length) {
  if (Buffered(b, body) < kSslv2ClientHelloFixed) return 0;
  uint16_t version = b.GetUInt16(body + 1);
  if (version != 0x0002 && (version < 0x0300 || version > 0x0303)) return 3;
  uint64_t total = kSslv2ClientHelloFixed + uint64_t{b.GetUInt16(body + 3)} + b.GetUInt16(body + 5) +
                   b.GetUInt16(body + 7);
  return total == record_length ? 1 : 3;
}

uint32_t DetectRecordLayer(const FlowBuffer& b, uint64_t offset) {
  uint64_t length = 0;
  uint32_t t = ParseTlsHeader(b, offset, length);
  if (t == kHandshake && length != 0) {
    if (Buffered(b, offset) < kTlsHeader + 1) return kDetectMore;
    return b.At(offset + kTlsHeader) == kHandshakeClientHello ? kDetectTls : kDetectNotTls;
  }
  if (t == kHeaderIncomplete) return kDetectMore;
  uint64_t hl = 0, rl = 0, pad = 0;
  uint32_t m = ParseSslv2Header(b, offset, hl, rl, pad);
  if (m == kSslv2ClientHello && rl != 0) {
    switch (CheckSslv2ClientHello(b, offset + hl, rl)) {
      case 0:
        return kDetectMore;
      case 1:
        return kDetectSslv2;
      default:
        return kDetectNotTls;
    }
  }
  return m == kHeaderIncomplete ? kDetectMore : kDetectNotTls;
}

// ---- TLS records ----

uint32_t TlsRecord::Parse(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  if (!owner_) return kNotTls;
  const uint8_t d = direction & 1;
  if (header_state_ == kHeaderIncomplete) {
    uint64_t length = 0;
    uint32_t t = ParseTlsHeader(b, position_, length);
    header_state_ = t;
    if (t == kHeaderIncomplete) {
      b.read_position = position_;
      return kKeepData;
    }
    if (t == kHeaderInvalid) return kNotTls;
    position_ += kTlsHeader;
    body_cursor_ = position_;
    record_end_ = position_ + length;
    if (t == kHandshake && !reassembling_) handshake_.set_start(position_);
  }
  const uint32_t s = owner_->event_state;
  uint32_t r = kComplete;
  switch (header_state_) {
    case kChangeCipherSpec:
      if (s == kEventServerHello || s == kEventServerHelloDone) {
        // Straight after the ServerHello: an abbreviated handshake.
        if (s == kEventServerHello) owner_->RaiseEvent(kEventServerHelloDone, direction, ctx);
        r = b.End() < record_end_ ? kMoreData : kComplete;
      } else {
        r = kOutOfOrder;
      }
      cipher_changed_[d] = 1;
      break;
    case kAlert:
      r = b.End() < record_end_ ? kMoreData : kComplete;
      break;
    case kHandshake:
      // After ChangeCipherSpec the handshake (Finished) is encrypted.
      r = cipher_changed_[d] ? kComplete : ParseHandshake(b, direction, ctx);
      break;
    case kApplicationData:
      r = s < kEventServerHello ? kOutOfOrder : ApplicationData(b, direction, ctx);
      break;
    default:
      return kNotTls;
  }
  if (r != kComplete) return r;
  header_state_ = kHeaderIncomplete;
  position_ = record_end_;
  return kComplete;
}

uint32_t TlsRecord::ParseHandshake(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  const uint64_t limit = Min(record_end_, b.End());
  if (reassembling_) return ContinueAssembly(b, direction, ctx, limit);
  while (handshake_.start() < limit || handshake_.MessageOpen()) {
    uint32_t r = handshake_.Dispatch(b, direction, ctx, limit, record_end_);
    if (r == kComplete) continue;
    if (r == kSpansRecords) {
      // Copy the message's bytes from here on; later records add theirs.
      reassembling_ = true;
      body_cursor_ = handshake_.start();
      assembly_.Flush();
      handshake_.set_start(assembly_.End());
      return ContinueAssembly(b, direction, ctx, limit);
    }
    if (r == kKeepData) b.read_position = handshake_.KeepFrom();
    return r;
  }
  return limit < record_end_ ? kMoreData : kComplete;
}

uint32_t TlsRecord::ContinueAssembly(FlowBuffer& b, uint8_t direction, const PacketContext& ctx, uint64_t limit) {
  if (body_cursor_ < limit) {
    if (!assembly_.Enabled() || assembly_.End() - assembly_.Begin() > kMaxAssembly - (limit - body_cursor_))
      return kNotTls;
    while (body_cursor_ < limit) {
      const uint8_t* p = nullptr;
      uint64_t n = 0;
      if (!b.GetSpan(body_cursor_, &p, &n)) return kNotTls;
      n = Min(n, limit - body_cursor_);
      if (!assembly_.Append(p, n)) return kNoMemory;
      body_cursor_ += n;
    }
  }
  while (handshake_.start() < assembly_.End() || handshake_.MessageOpen()) {
    uint32_t r = handshake_.Dispatch(assembly_, direction, ctx, assembly_.End(), HandshakeParser::kNoBound);
    if (r == kMoreData || r == kKeepData) break;  // every byte is in the copy
    if (r != kComplete) return r;
  }
  if (!handshake_.MessageOpen() && handshake_.start() >= assembly_.End()) {
    // Message boundary at the end of the copied bytes: read in place again.
    reassembling_ = false;
    assembly_.Flush();
    handshake_.set_start(body_cursor_);
  }
  return body_cursor_ < record_end_ ? kMoreData : kComplete;
}

uint32_t TlsRecord::ApplicationData(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  b.read_position = body_cursor_;
  owner_->application_data_end = record_end_;
  if (owner_->event_state != kEventApplicationData) owner_->RaiseEvent(kEventApplicationData, direction, ctx);
  owner_->RunEventCallbacks(3, direction, ctx);
  body_cursor_ = Min(b.End(), record_end_);
  return body_cursor_ < record_end_ ? kMoreData : kComplete;
}

// ---- SSLv2 records ----

uint32_t Sslv2Record::Parse(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) {
  if (!owner_) return kNotTls;
  const uint32_t s = owner_->event_state;
  if (state_ == kHeaderIncomplete) {
    if (s == kEventClientHello) {
      // Does the server answer in TLS?
      uint64_t length = 0;
      uint32_t t = ParseTlsHeader(b, position_, length);
      if (t == kHeaderIncomplete || (t == kHandshake && length != 0 && Buffered(b, position_) <= kTlsHeader + 1)) {
        b.read_position = position_;
        return kKeepData;
      }
      if (t == kHandshake && length != 0 && b.At(position_ + kTlsHeader) == kHandshakeServerHello) return kSwitchToTls;
    }
    uint64_t hl = 0, rl = 0, pad = 0;
    uint32_t m = ParseSslv2Header(b, position_, hl, rl, pad);
    if (m == kHeaderIncomplete) {
      b.read_position = position_;
      return kKeepData;
    }
    state_ = m;
    position_ += hl;
    padding_ = pad;
    record_end_ = position_ + rl;
  }
  const uint64_t body = position_;
  const uint64_t rl = record_end_ - body;
  b.read_position = body;
  switch (state_) {
    case kSslv2ClientHello: {
      if (s != kNoEvent) return kNotTls;
      if (Buffered(b, body) < kSslv2ClientHelloFixed) return kKeepData;
      uint64_t specs = b.GetUInt16(body + 3), sid = b.GetUInt16(body + 5), challenge = b.GetUInt16(body + 7);
      if (kSslv2ClientHelloFixed + specs + sid + challenge != rl) return kNotTls;
      if (Buffered(b, body) < kSslv2ClientHelloFixed + specs + sid) return kKeepData;
      lyx::string id;
      if (sid != 0 && (!id.resize(sid) || !b.Copy(&id[0], body + kSslv2ClientHelloFixed + specs, sid)))
        return kNoMemory;
      if (!owner_->SetSessionId(reinterpret_cast<const uint8_t*>(id.c_str()), id.size())) return kNoMemory;
      owner_->RaiseEvent(kEventClientHello, direction, ctx);
      break;
    }
    case kSslv2ServerHello: {
      if (s != kEventClientHello) return kNotTls;
      if (Buffered(b, body) < kSslv2ServerHelloFixed) return kKeepData;
      uint64_t cert = b.GetUInt16(body + 5), specs = b.GetUInt16(body + 7), cid = b.GetUInt16(body + 9);
      if (kSslv2ServerHelloFixed + cert + specs + cid != rl) return kNotTls;
      // The certificate is read whole before any event is raised, so a
      // wait does not raise the ServerHello twice.
      // A resumed session (session-id hit) sends no certificate at all:
      // zero bytes are no unreadable certificate.
      const bool walk = !owner_->certificate_seen && cert != 0;
      if (walk && Buffered(b, body) < kSslv2ServerHelloFixed + cert) return kKeepData;
      owner_->RaiseEvent(kEventServerHello, direction, ctx);
      if (walk && !owner_->OnFirstCertificate(FlowString(&b, body + kSslv2ServerHelloFixed, cert), direction, ctx))
        return kNotTls;
      owner_->RaiseEvent(kEventServerHelloDone, direction, ctx);
      break;
    }
    default:
      return kNotTls;
  }
  state_ = kHeaderIncomplete;
  position_ = record_end_ + padding_;
  return kComplete;
}

}  // namespace tls
}  // namespace zorv
