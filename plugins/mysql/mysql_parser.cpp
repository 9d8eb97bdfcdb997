#include "mysql_parser.h"

#include "mysql_inspector.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv {
namespace mysql {

namespace {

constexpr uint64_t kHeader = 4;
constexpr uint8_t kGreetingVersion = 10;

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

uint64_t Le(const FlowBuffer& s, uint64_t at, unsigned width) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint64_t{s.At(at + i)} << (8 * i);
  return v;
}

}  // namespace

// ---- Packets ----

uint32_t PacketParser::Next(FlowBuffer& s, uint64_t& c) {
  if (packet_end_ == 0) {
    if (c >= s.End() || s.End() - c < kHeader) return kWait;
    packet_end_ = c + kHeader + Le(s, c, 3);
    c += kHeader;
  }
  if (sub_state_ == kSkipRest) return SkipPacket(s, c);
  return (this->*handler_)(s, c);
}

void PacketParser::Reset(bool client) {
  packet_end_ = 0;
  sub_state_ = 0;
  kind_ = kKindNone;
  command_ = kNoCommand;
  if (client) handler_ = &PacketParser::ParseCommand;
}

void PacketParser::SetConnectionHandler(int32_t state) {
  switch (state) {
    case 0:
      handler_ = &PacketParser::ParseGreeting;
      break;
    case 1:
      handler_ = &PacketParser::ParseHandshakeResponse;
      break;
    case 3:
    case 5:
      handler_ = &PacketParser::ParseAuthResult;
      break;
    case 4:
      handler_ = &PacketParser::ParseAuthSwitchResponse;
      break;
    case 6:
      handler_ = &PacketParser::ParseCommand;
      break;
    default:
      handler_ = &PacketParser::RejectPacket;
      break;
  }
}

void PacketParser::SetResponseHandler(int32_t command) {
  switch (command) {
    case 24:
    case 25:  // no response expected
      handler_ = &PacketParser::RejectPacket;
      return;
    case 0: case 1: case 2: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14: case 15:
    case 16: case 20: case 21: case 26: case 27: case 29: case 31:
      handler_ = &PacketParser::ParseCommandResponse;
      return;
    default:  // 3, 4, 9, 10, 17, 18, 19, 22, 23, 28, 30 and above 31
      handler_ = &PacketParser::SkipPacket;
      return;
  }
}

// ---- Field readers ----

uint64_t PacketParser::Limit(const FlowBuffer& s) const { return Min(packet_end_, s.End()); }

bool PacketParser::Skip(uint64_t& c, uint64_t n) const {
  if (c > packet_end_ || n > packet_end_ - c) return false;
  c += n;
  return true;
}

void PacketParser::Dispatch(FlowBuffer& s, uint32_t index, uint64_t start, uint64_t length, int32_t more) const {
  if (attributes_) attributes_->DispatchAttribute(index, FlowString(&s, start, length), more);
}

uint32_t PacketParser::ReadNulString(FlowBuffer& s, uint64_t& c, uint32_t index) {
  const uint64_t limit = Limit(s);
  const uint64_t nul = c < limit ? s.Find(c, static_cast<uint8_t>(0), limit) : s.End();
  if (nul >= limit) return packet_end_ <= s.End() ? kMalformed : kWait;
  Dispatch(s, index, c, nul - c);
  c = nul + 1;
  return kComplete;
}

uint32_t PacketParser::ReadRest(FlowBuffer& s, uint64_t& c, uint32_t index) {
  if (s.End() < packet_end_) return kWait;
  if (c > packet_end_) return kMalformed;
  Dispatch(s, index, c, packet_end_ - c);
  c = packet_end_;
  return kComplete;
}

uint32_t PacketParser::ReadFixed(FlowBuffer& s, uint64_t& c, uint64_t n, uint32_t index, int32_t more) {
  if (c > packet_end_ || n > packet_end_ - c) return kMalformed;
  if (c > s.End() || n > s.End() - c) return kWait;
  Dispatch(s, index, c, n, more);
  c += n;
  return kComplete;
}

uint32_t PacketParser::ReadLenEncInt(const FlowBuffer& s, uint64_t& c, uint64_t& value) const {
  if (c >= packet_end_) return kMalformed;
  if (c >= s.End()) return kWait;
  const uint8_t first = s.At(c);
  uint64_t pos = c + 1;
  unsigned width = 0;
  if (first < 0xFB) {
    value = first;
  } else if (first == 0xFB) {
    value = 0;
  } else if (first == 0xFF) {
    return kMalformed;
  } else {
    width = first == 0xFC ? 2 : first == 0xFD ? 3 : 8;
    if (width > packet_end_ - pos) return kMalformed;
    if (pos > s.End() || width > s.End() - pos) return kWait;
    value = Le(s, pos, width);
  }
  c = pos + width;
  return kComplete;
}

uint32_t PacketParser::ReadLenEncString(const FlowBuffer& s, uint64_t& c, uint64_t& start, uint64_t& length) const {
  uint64_t pos = c;
  uint64_t n = 0;
  const uint32_t status = ReadLenEncInt(s, pos, n);
  if (status != kComplete) return status;
  // An 8-byte length can be anything: compared with what is left, never
  // added to the position.
  if (n > packet_end_ - pos) return kMalformed;
  if (pos > s.End() || n > s.End() - pos) return kWait;
  start = pos;
  length = n;
  c = pos + n;
  return kComplete;
}

// ---- Connection phase ----

uint32_t PacketParser::ParseGreeting(FlowBuffer& s, uint64_t& c) {
  if (s.End() < packet_end_) return kWait;
  if (c >= packet_end_ || s.At(c) != kGreetingVersion) return kMalformed;
  ++c;
  if (ReadNulString(s, c, kServerVersion) != kComplete) return kMalformed;
  // Connection id 4, challenge 8, filler 1, lower capability flags 2.
  const uint64_t challenge = c + 4;
  const uint64_t flags = challenge + 8 + 1;
  if (!Skip(c, 4 + 8 + 1 + 2)) return kMalformed;
  const uint32_t lower = static_cast<uint32_t>(Le(s, flags, 2));
  Dispatch(s, kServerAuthData, challenge, 8, (lower & kSecureConnection) ? 1 : 0);
  Dispatch(s, kServerCapabilities, flags, 2, c < packet_end_ ? 1 : 0);
  if (c == packet_end_) return kComplete;  // an old greeting: no kind

  uint64_t upper_at = c;
  if (!Skip(upper_at, 1 + 2)) return kMalformed;
  c = upper_at;
  if (!Skip(c, 2)) return kMalformed;
  *capabilities_ = (static_cast<uint32_t>(Le(s, upper_at, 2)) << 16) | lower;
  Dispatch(s, kServerCapabilities, upper_at, 2, 0);

  if (c >= packet_end_) return kMalformed;
  const uint64_t auth_length = (*capabilities_ & kPluginAuth) ? s.At(c) : 0;
  if (!Skip(c, 1 + 10)) return kMalformed;
  if (*capabilities_ & kSecureConnection) {
    const uint64_t second = auth_length > 8 + 13 ? auth_length - 8 : 13;
    if (ReadFixed(s, c, second, kServerAuthData, 0) != kComplete) return kMalformed;
  }
  uint32_t status = ReadNulString(s, c, kServerAuthPlugin);
  if (status == kMalformed) status = ReadRest(s, c, kServerAuthPlugin);
  if (status != kComplete) return kMalformed;
  kind_ = kKindGreeting;
  return Done(c);
}

uint32_t PacketParser::ParseHandshakeResponse(FlowBuffer& s, uint64_t& c) {
  uint32_t& caps = *capabilities_;
  if (!(caps & kProtocol41)) {
    // The pre-4.1 form: 2 flag bytes and a 3-byte maximum packet size.
    if (sub_state_ == 0) {
      if (packet_end_ - c < 5) return kMalformed;
      if (Limit(s) - c < 5) return kWait;
      Dispatch(s, kClientCapabilities, c, 2);
      caps &= static_cast<uint32_t>(Le(s, c, 2));
      c += 5;
      kind_ = kKindResponse320;
      sub_state_ = 1;
    }
    while (c < Limit(s)) {
      uint32_t status = kComplete;
      if (sub_state_ == 1) {
        if ((status = ReadNulString(s, c, kUsername)) != kComplete) return status;
        sub_state_ = 2;
      } else if (sub_state_ == 2) {
        if (!(caps & kConnectWithDb)) {
          if (s.End() < packet_end_) return kWait;
          c = packet_end_;
          return kComplete;
        }
        const uint64_t limit = Limit(s);
        const uint64_t nul = s.Find(c, static_cast<uint8_t>(0), limit);
        if (nul >= limit) return packet_end_ <= s.End() ? kMalformed : kWait;
        c = nul + 1;
        sub_state_ = 3;
      } else {
        if ((status = ReadNulString(s, c, kDatabase)) != kComplete) return status;
        return Done(c);
      }
    }
    return Done(c);
  }

  if (sub_state_ == 0) {
    // Flags 4, maximum packet size 4, character set 1, 23 reserved.
    if (c > packet_end_ || packet_end_ - c < 32) return kMalformed;
    if (c > s.End() || s.End() - c < 32) return kWait;
    Dispatch(s, kClientCapabilities, c, 4);
    caps &= static_cast<uint32_t>(Le(s, c, 4));
    c += 32;
    if (caps & kSsl) {
      kind_ = kKindTlsRequest;
      return Done(c);
    }
    kind_ = kKindResponse41;
    sub_state_ = 1;
  }
  if (c >= Limit(s)) return c == packet_end_ ? kComplete : kMoreData;
  uint32_t status = kComplete;
  for (;;) {
    switch (sub_state_) {
      case 1:
        if ((status = ReadNulString(s, c, kUsername)) != kComplete) return status;
        sub_state_ = 2;
        break;
      case 2: {
        if (caps & kLenEncAuthData) {
          uint64_t start = 0, length = 0;
          if ((status = ReadLenEncString(s, c, start, length)) != kComplete) return status;
          Dispatch(s, kClientAuthData, start, length);
        } else if (caps & kSecureConnection) {
          if (c >= packet_end_) return kMalformed;
          if (c >= s.End()) return kMoreData;
          uint64_t at = c + 1;
          if ((status = ReadFixed(s, at, s.At(c), kClientAuthData)) != kComplete) return status;
          c = at;
        } else if ((status = ReadNulString(s, c, kClientAuthData)) != kComplete) {
          return status;
        }
        sub_state_ = 3;
        break;
      }
      case 3:
        if ((caps & kConnectWithDb) && (status = ReadNulString(s, c, kDatabase)) != kComplete) return status;
        sub_state_ = 4;
        break;
      case 4:
        if ((caps & kPluginAuth) && (status = ReadNulString(s, c, kClientAuthPlugin)) != kComplete) return status;
        sub_state_ = 5;
        break;
      case 5: {
        if (!(caps & kConnectAttrs) || c == packet_end_) return Done(c);
        uint64_t total = 0;
        if ((status = ReadLenEncInt(s, c, total)) != kComplete) return status;
        if (total == 0) return Done(c);
        sub_state_ = 6;
        break;
      }
      default:
        return ReadConnectAttrs(s, c, kConnectAttrFamily);
    }
  }
}

uint32_t PacketParser::ReadConnectAttrs(FlowBuffer& s, uint64_t& c, uint32_t family) {
  // The pairs run to the packet end (the total length is not a bound), each
  // consumed only when both its parts were read.
  while (c < Limit(s)) {
    uint64_t pos = c;
    uint64_t key = 0, key_length = 0, value = 0, value_length = 0;
    uint32_t status = ReadLenEncString(s, pos, key, key_length);
    if (status == kComplete) status = ReadLenEncString(s, pos, value, value_length);
    if (status != kComplete) return status;
    if (attributes_)
      attributes_->DispatchConnectAttr(family, FlowString(&s, key, key_length), FlowString(&s, value, value_length));
    c = pos;
  }
  return c == packet_end_ ? kComplete : kMoreData;
}

uint32_t PacketParser::RunByType(FlowBuffer& s, uint64_t& c, Handler chosen) {
  handler_ = chosen;
  ++c;
  return (this->*handler_)(s, c);
}

uint32_t PacketParser::ParseAuthResult(FlowBuffer& s, uint64_t& c) {
  if (c >= packet_end_) return kMalformed;
  if (c >= s.End()) return kMoreData;
  switch (s.At(c)) {
    case 0x00:
      return RunByType(s, c, &PacketParser::ParseOk);
    case 0x01:
      return RunByType(s, c, &PacketParser::ParseAuthMoreData);
    case 0xFE:
      return RunByType(s, c, &PacketParser::ParseAuthSwitchRequest);
    case 0xFF:
      return RunByType(s, c, &PacketParser::ParseErr);
    default:
      return kMalformed;
  }
}

uint32_t PacketParser::ParseOk(FlowBuffer& s, uint64_t& c) {
  if (s.End() < packet_end_) return kWait;
  kind_ = kKindOk;
  uint64_t ignored = 0;
  if (ReadLenEncInt(s, c, ignored) != kComplete || ReadLenEncInt(s, c, ignored) != kComplete) return kMalformed;
  const uint32_t caps = *capabilities_;
  if ((caps & kProtocol41) && !Skip(c, 4)) return kMalformed;
  if (!(caps & kProtocol41) && (caps & kTransactions) && !Skip(c, 2)) return kMalformed;
  return ReadRest(s, c, kOkMessage) == kComplete ? kComplete : kMalformed;
}

uint32_t PacketParser::ParseErr(FlowBuffer& s, uint64_t& c) {
  if (s.End() < packet_end_) return kWait;
  kind_ = kKindErr;
  if (!Skip(c, 2)) return kMalformed;
  if ((*capabilities_ & kProtocol41) && !Skip(c, 6)) return kMalformed;
  return ReadRest(s, c, kErrMessage) == kComplete ? kComplete : kMalformed;
}

uint32_t PacketParser::ParseEof(FlowBuffer& s, uint64_t& c) {
  if (s.End() < packet_end_) return kWait;
  if ((*capabilities_ & kProtocol41) && !Skip(c, 4)) return kMalformed;
  return Done(c);
}

uint32_t PacketParser::ParseAuthSwitchRequest(FlowBuffer& s, uint64_t& c) {
  kind_ = kKindAuthSwitch;
  if (c == packet_end_) return kComplete;
  if (sub_state_ == 0) {
    const uint32_t status = ReadNulString(s, c, kSwitchAuthPlugin);
    if (status != kComplete) return status;
    sub_state_ = 1;
  }
  return ReadRest(s, c, kSwitchAuthData);
}

uint32_t PacketParser::ParseAuthMoreData(FlowBuffer& s, uint64_t& c) {
  kind_ = kKindMoreData;
  return ReadRest(s, c, kMoreAuthData);
}

uint32_t PacketParser::ParseAuthSwitchResponse(FlowBuffer& s, uint64_t& c) {
  kind_ = kKindSwitchResponse;
  return ReadRest(s, c, kSwitchResponseAuthData);
}

// ---- Command phase ----

uint32_t PacketParser::ParseCommand(FlowBuffer& s, uint64_t& c) {
  if (c >= packet_end_) return kMalformed;
  if (c >= s.End()) return kMoreData;
  command_ = s.At(c);
  if (last_command_) *last_command_ = command_;
  switch (command_) {
    case 2:
      return RunByType(s, c, &PacketParser::ParseInitDb);
    case 3:
      return RunByType(s, c, &PacketParser::ParseQuery);
    case 5:
      return RunByType(s, c, &PacketParser::ParseCreateDb);
    case 6:
      return RunByType(s, c, &PacketParser::ParseDropDb);
    case 17:
      return RunByType(s, c, &PacketParser::ParseChangeUser);
    case 22:
      return RunByType(s, c, &PacketParser::ParseStmtPrepare);
    default:
      return RunByType(s, c, command_ <= 31 ? &PacketParser::SkipPacket : &PacketParser::RejectPacket);
  }
}

uint32_t PacketParser::ParseInitDb(FlowBuffer& s, uint64_t& c) { return ReadRest(s, c, kInitDbSchema); }
uint32_t PacketParser::ParseQuery(FlowBuffer& s, uint64_t& c) { return ReadRest(s, c, kQueryText); }
uint32_t PacketParser::ParseCreateDb(FlowBuffer& s, uint64_t& c) { return ReadRest(s, c, kCreateDbSchema); }
uint32_t PacketParser::ParseDropDb(FlowBuffer& s, uint64_t& c) { return ReadRest(s, c, kDropDbSchema); }
uint32_t PacketParser::ParseStmtPrepare(FlowBuffer& s, uint64_t& c) { return ReadRest(s, c, kStmtPrepareQuery); }

uint32_t PacketParser::ParseChangeUser(FlowBuffer& s, uint64_t& c) {
  const uint32_t caps = *capabilities_;
  if (c >= Limit(s)) return c == packet_end_ ? kComplete : kMoreData;
  uint32_t status = kComplete;
  for (;;) {
    switch (sub_state_) {
      case 0:
        if ((status = ReadNulString(s, c, kChangeUserName)) != kComplete) return status;
        sub_state_ = 1;
        break;
      case 1:
        if (caps & kSecureConnection) {
          if (c >= packet_end_) return kMalformed;
          if (c >= s.End()) return kMoreData;
          uint64_t at = c + 1;
          if ((status = ReadFixed(s, at, s.At(c), kChangeUserAuthData)) != kComplete) return status;
          c = at;
        } else if ((status = ReadNulString(s, c, kChangeUserAuthData)) != kComplete) {
          return status;
        }
        sub_state_ = 2;
        break;
      case 2:
        if ((status = ReadNulString(s, c, kChangeUserSchema)) != kComplete) return status;
        if (c == packet_end_) return kComplete;
        sub_state_ = 3;
        break;
      case 3:
        if (c > packet_end_ || packet_end_ - c < 2) return kMalformed;
        if (c > s.End() || s.End() - c < 2) return c >= s.End() ? kMoreData : kWait;
        c += 2;
        sub_state_ = 4;
        break;
      case 4:
        if ((caps & kPluginAuth) && (status = ReadNulString(s, c, kChangeUserAuthPlugin)) != kComplete)
          return status;
        sub_state_ = 5;
        break;
      case 5: {
        if (!(caps & kConnectAttrs) || c == packet_end_) return Done(c);
        uint64_t total = 0;
        if ((status = ReadLenEncInt(s, c, total)) != kComplete) return status;
        if (total == 0) return Done(c);
        sub_state_ = 6;
        break;
      }
      default:
        return ReadConnectAttrs(s, c, kChangeUserAttrFamily);
    }
  }
}

uint32_t PacketParser::ParseCommandResponse(FlowBuffer& s, uint64_t& c) {
  if (c >= packet_end_) return kMalformed;
  if (c >= s.End()) return kMoreData;
  switch (s.At(c)) {
    case 0x00:
      return RunByType(s, c, &PacketParser::ParseOk);
    case 0xFE:
      return RunByType(s, c, &PacketParser::ParseEof);
    case 0xFF:
      return RunByType(s, c, &PacketParser::ParseErr);
    default:
      return SkipPacket(s, c);
  }
}

uint32_t PacketParser::SkipPacket(FlowBuffer& s, uint64_t& c) {
  sub_state_ = kSkipRest;
  if (packet_end_ > s.End()) {
    c = s.End();
    return kMoreData;
  }
  c = packet_end_;
  return kComplete;
}

uint32_t PacketParser::RejectPacket(FlowBuffer&, uint64_t&) { return kMalformed; }

}  // namespace mysql
}  // namespace zorv
