#include "tds_dpi.h"

#include "tds_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/reverse_direction.h"
#include "zorv/runtime.h"

namespace zorv {

namespace tds {

namespace {

constexpr uint64_t kHeader = 8;
constexpr uint32_t kSkipRest = 255;

enum PacketType : int32_t {
  kSqlBatch = 1,
  kOldLogin = 2,
  kRpc = 3,
  kTabularResult = 4,
  kAttention = 6,
  kBulkLoad = 7,
  kFederatedToken = 13,
  kLogin = 16,
  kSspi = 17,
  kPrelogin = 18,
};

bool Accepted(uint8_t type) {
  switch (type) {
    case kSqlBatch: case kOldLogin: case kRpc: case kTabularResult: case kAttention: case kBulkLoad:
    case kFederatedToken: case kLogin: case kSspi: case kPrelogin:
      return true;
    default:
      return false;
  }
}

// Tokens whose rest of the packet is not read (rows, column data, done
// variants, ...).
bool SkipsRest(uint8_t token) {
  switch (token) {
    case 0x78: case 0x79: case 0x81: case 0x88: case 0xA4: case 0xA5: case 0xA9: case 0xAC: case 0xAE:
    case 0xD1: case 0xD2: case 0xD3: case 0xE4: case 0xED: case 0xFE: case 0xFF:
      return true;
    default:
      return false;
  }
}

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

uint32_t VersionClass(uint32_t version) {
  switch (version) {
    case 0x07000000:
      return 3;
    case 0x07010000:
    case 0x71000001:
      return 4;
    case 0x72090002:
      return 5;
    case 0x730A0003:
    case 0x730B0003:
      return 6;
    case 0x74000004:
      return 7;
    default:
      return 0;
  }
}

uint64_t PacketParser::Limit(const FlowBuffer& s) const { return Min(packet_end_, s.End()); }

void PacketParser::Dispatch(FlowBuffer& s, uint32_t index, uint64_t start, uint64_t length, int32_t more) const {
  if (attributes_) attributes_->DispatchAttribute(index, FlowString(&s, start, length), more);
}

void PacketParser::Reset() {
  packet_end_ = 0;
  type_ = 0;
  if (end_of_message_) sub_state_ = 0;
  end_of_message_ = true;
}

uint32_t PacketParser::Next(FlowBuffer& s, uint64_t& c) {
  if (packet_end_ == 0) {
    if (c >= s.End() || s.End() - c < kHeader) return kWait;
    const uint8_t type = s.At(c);
    if (!Accepted(type)) {
      if (facts_->prelogin && type == 0x17 && s.At(c + 1) == 0x03) {
        // TLS application data after an encrypted pre-login exchange.
        facts_->last_client_type = 0;
        packet_end_ = c + 5 + s.GetUInt16(c + 3);
        sub_state_ = kSkipRest;
        return SkipPacket(s, c);
      }
      packet_end_ = s.End();
      c = s.End();
      return kNotFollowable;
    }
    const uint16_t length = s.GetUInt16(c + 2);
    if (length < kHeader) return kMalformed;
    if (type != kTabularResult) {
      facts_->last_client_type = type;
      facts_->prelogin = type == kPrelogin;
    }
    end_of_message_ = (s.At(c + 1) & 0x01) != 0;
    type_ = type;
    packet_end_ = c + length;
    c += kHeader;
  }
  if (sub_state_ == kSkipRest) return SkipPacket(s, c);
  switch (type_) {
    case kSqlBatch:
      return ParseSqlBatch(s, c);
    case kRpc:
      return ParseRpc(s, c);
    case kTabularResult:
      return ParseTabularResult(s, c);
    case kPrelogin:
      return ParsePrelogin(s, c);
    default:
      return SkipPacket(s, c);
  }
}

uint32_t PacketParser::SkipPacket(const FlowBuffer& s, uint64_t& c) {
  sub_state_ = kSkipRest;
  if (packet_end_ > s.End()) {
    c = s.End();
    return kMoreData;
  }
  c = packet_end_;
  return kComplete;
}

uint32_t PacketParser::SkipAllHeaders(const FlowBuffer& s, uint64_t& c) {
  // TDS 7.0 and 7.1 requests carry no header block.
  if (facts_->version_class == 3 || facts_->version_class == 4) return kComplete;
  if (packet_end_ - c < 4) return kMalformed;
  if (s.End() - c < 4) return kWait;
  const uint32_t total = s.GetUInt32LE(c);
  if (total < 4 || total > packet_end_ - c) return kMalformed;
  if (total > s.End() - c) return kWait;
  c += total;
  return kComplete;
}

uint32_t PacketParser::ParseSqlBatch(FlowBuffer& s, uint64_t& c) {
  if (sub_state_ == 0) {
    const uint32_t status = SkipAllHeaders(s, c);
    if (status != kComplete) return status;
    sub_state_ = 1;
  }
  const uint64_t limit = Limit(s);
  // The text goes on after this piece while the packet or the message does.
  if (c < limit) Dispatch(s, kSqlText, c, limit - c, (limit < packet_end_ || !end_of_message_) ? 1 : 0);
  if (c < limit) c = limit;
  return limit < packet_end_ ? kMoreData : kComplete;
}

uint32_t PacketParser::ParseRpc(FlowBuffer& s, uint64_t& c) {
  if (sub_state_ == 0) {
    const uint32_t status = SkipAllHeaders(s, c);
    if (status != kComplete) return status;
    sub_state_ = 1;
  }
  const uint64_t limit = Limit(s);
  if (c >= limit) return c == packet_end_ ? kComplete : kMoreData;
  if (sub_state_ != 1) {
    c = limit;
    return kMalformed;
  }
  if (packet_end_ - c < 2) return kMalformed;
  if (s.End() - c < 2) return kWait;
  const uint16_t n = s.GetUInt16LE(c);
  const uint64_t at = c + 2;
  const uint64_t bytes = n == 0xFFFF ? 2 : uint64_t{n} * 2;
  if (bytes > packet_end_ - at) return kMalformed;
  if (bytes > s.End() - at) return kWait;
  Dispatch(s, n == 0xFFFF ? kProcId : kProcName, at, bytes);
  c = at + bytes;
  sub_state_ = 2;
  return SkipPacket(s, c);
}

uint32_t PacketParser::ParseTabularResult(FlowBuffer& s, uint64_t& c) {
  switch (facts_->last_client_type) {
    case 0: case kSqlBatch: case kOldLogin: case kRpc: case kAttention: case kBulkLoad: case kFederatedToken:
    case kLogin: case kSspi:
      return ParseTokens(s, c);
    case kPrelogin:
      return ParsePrelogin(s, c);
    case kTabularResult:
      SkipPacket(s, c);
      return kMalformed;
    default:
      sub_state_ = kSkipRest;
      c = Limit(s);
      return kMalformed;
  }
}

uint32_t PacketParser::ParsePrelogin(FlowBuffer& s, uint64_t& c) {
  if (s.End() < packet_end_) return kWait;
  const uint64_t base = c;
  c = packet_end_;
  if (base >= packet_end_) return kComplete;
  uint8_t token = s.At(base);
  if (token > 7) return (token == 0xFF || client_) ? kComplete : kNotFollowable;
  // Entries of token, 2-byte offset and 2-byte length, ended by 0xFF.
  for (uint64_t pos = base; pos + 5 <= packet_end_;) {
    const uint64_t offset = s.GetUInt16(pos + 1);
    const uint64_t length = s.GetUInt16(pos + 3);
    if (base + offset + length > packet_end_) return kNotFollowable;
    if (token == 0) Dispatch(s, client_ ? kClientPreloginVersion : kServerPreloginVersion, base + offset, length);
    if (token == 2) Dispatch(s, client_ ? kClientPreloginInstOpt : kServerPreloginInstOpt, base + offset, length);
    pos += 5;
    if (pos >= packet_end_) break;
    token = s.At(pos);
    if (token == 0xFF) break;
    if (token > 7) return kNotFollowable;
  }
  return kComplete;
}

uint32_t PacketParser::ParseTokens(FlowBuffer& s, uint64_t& c) {
  const uint64_t limit = Limit(s);
  while (c < limit) {
    const uint8_t token = s.At(c);
    uint32_t status = kComplete;
    if (SkipsRest(token)) return SkipPacket(s, c);
    switch (token) {
      case 0xAA:
      case 0xAB:
        status = ParseError(s, c);
        break;
      case 0xAD:
        status = ParseLoginAck(s, c);
        break;
      case 0xE3:
        status = ParseEnvChange(s, c);
        break;
      case 0xFD: {
        if (facts_->version_class == 0) return kNotFollowable;
        const uint64_t n = facts_->version_class >= 5 ? 13 : 9;
        if (n > packet_end_ - c) return kMalformed;
        if (n > s.End() - c) return kWait;
        c += n;
        break;
      }
      default:
        SkipPacket(s, c);
        return kMalformed;
    }
    if (status != kComplete) return status;
  }
  // Tokens that end with the buffered data before the packet's end: the
  // packet goes on with the next delivery.
  return c < packet_end_ ? kMoreData : kComplete;
}

uint32_t PacketParser::TokenBody(const FlowBuffer& s, uint64_t c, uint64_t& body, uint64_t& end) const {
  if (packet_end_ - c < 3) return kMalformed;
  if (s.End() - c < 3) return kWait;
  end = c + 3 + s.GetUInt16LE(c + 1);
  if (end > packet_end_) return kMalformed;
  if (end > s.End()) return kWait;
  body = c + 3;
  return kComplete;
}

uint64_t PacketParser::DispatchText(FlowBuffer& s, uint64_t at, unsigned width, uint64_t end, uint32_t index) const {
  if (at > end || end - at < width) return 0;
  const uint64_t count = width == 1 ? s.At(at) : s.GetUInt16LE(at);
  const uint64_t text = at + width;
  if (count * 2 > end - text) return 0;
  Dispatch(s, index, text, count * 2);
  return text + count * 2;
}

uint32_t PacketParser::ParseEnvChange(FlowBuffer& s, uint64_t& c) {
  uint64_t body = 0, end = 0;
  const uint32_t status = TokenBody(s, c, body, end);
  if (status != kComplete) return status;
  if (end - body < 1) return kMalformed;
  const uint8_t type = s.At(body);
  if ((type == 1 || type == 2) && !DispatchText(s, body + 1, 1, end, type == 1 ? kEnvDatabase : kEnvLanguage))
    return kMalformed;
  c = end;
  return kComplete;
}

uint32_t PacketParser::ParseError(FlowBuffer& s, uint64_t& c) {
  uint64_t body = 0, end = 0;
  const uint32_t status = TokenBody(s, c, body, end);
  if (status != kComplete) return status;
  // Number 4, state 1, class 1, then the message.
  if (end - body < 8) return kMalformed;
  const uint64_t server = DispatchText(s, body + 6, 2, end, kErrorMessage);
  if (!server || !DispatchText(s, server, 1, end, kErrorServer)) return kMalformed;
  c = end;
  return kComplete;
}

uint32_t PacketParser::ParseLoginAck(FlowBuffer& s, uint64_t& c) {
  uint64_t body = 0, end = 0;
  const uint32_t status = TokenBody(s, c, body, end);
  if (status != kComplete) return status;
  // Interface 1, TDS version 4, program name, program version 4.
  if (end - body < 5) return kMalformed;
  const uint32_t version_class = VersionClass(s.GetUInt32(body + 1));
  if (version_class == 0) return kNotFollowable;
  facts_->version_class = version_class;
  Dispatch(s, kLoginAckVersion, body + 1, 4);
  const uint64_t program_version = DispatchText(s, body + 5, 1, end, kLoginAckProgName);
  if (!program_version || end - program_version < 4) return kMalformed;
  Dispatch(s, kLoginAckProgVersion, program_version, 4);
  c = end;
  return program_version + 4 == end ? kComplete : kMalformed;
}

}  // namespace tds

TdsDpi::TdsDpi(TdsInspector* owner)
    : owner_(owner), parsers_{tds::PacketParser(owner, &facts_, true), tds::PacketParser(owner, &facts_, false)} {}

uint32_t TdsDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (!owner_ || !owner_->AttributesWanted(*conn)) return StopReverseDirection(parent, conn);
  FlowBuffer& s = conn->DirectionBuffer();
  const uint8_t d = conn->GetDirection() & 1;
  tds::PacketParser& parser = parsers_[d];
  uint64_t c = s.read_position < s.Begin() ? s.Begin() : s.read_position;
  while (c < s.End()) {
    const uint32_t status = parser.Next(s, c);
    if (status == tds::kComplete) {
      parser.Reset();
      continue;
    }
    if (status == tds::kMoreData) {
      if (parser.packet_end() <= s.End()) StopReverseDirection(parent, conn);
      break;
    }
    if (status == tds::kWait) {
      // Only a packet whose header was read ends the other direction here.
      if (parser.packet_end() != 0 && parser.packet_end() <= s.End()) StopReverseDirection(parent, conn);
      s.read_position = c;
      if (!s.Sync()) return StopReverseDirection(parent, conn);
      break;
    }
    if (status == tds::kNoMemory) ThrowError(kErrorNoMemory);
    return StopReverseDirection(parent, conn);
  }
  s.read_position = c;
  if (parent) parent->RegisterCallback(conn, d, static_cast<Inspector*>(this), Inspector::Data);
  return kKeepAttributes;
}

}  // namespace zorv
