// The payload tests: the message header, the heartbeat, the media forms.
#include "wechat_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint32_t kHeaderMagic = 0x00100001;
constexpr uint32_t kLoginMark = 0x7FFFFFFF;
constexpr uint32_t kFirstAnswerCommand = 256;
constexpr uint8_t kAnswerCommand[] = {0x3B, 0x9A, 0xCA};
constexpr uint8_t kHeartbeat[] = {0x73, 0xEA, 0x68, 0xFB, 0x03, 0x04, 0x00, 0x00};

bool OneOf(uint8_t value, const uint8_t* set, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (value == set[i]) return true;
  return false;
}

// D0 or D1, 0A, any, 0A, then 06 08 02 10.
bool IsFirstMediaForm(const WechatPacket& p) {
  static constexpr uint8_t kLeads[] = {0xD0, 0xD1};
  const FlowBuffer& b = *p.data;
  return p.size >= 8 && OneOf(b.At(p.start), kLeads, sizeof kLeads) && b.At(p.start + 1) == 0x0A &&
         b.At(p.start + 3) == 0x0A && b.GetUInt32(p.start + 4) == 0x06080210;
}

// A0 or A1, 08, any, any, C0, E0 or C6, then 8A 0E.
bool IsSecondMediaForm(const WechatPacket& p) {
  static constexpr uint8_t kLeads[] = {0xA0, 0xA1};
  static constexpr uint8_t kMarks[] = {0xC0, 0xE0, 0xC6};
  const FlowBuffer& b = *p.data;
  return p.size >= 7 && OneOf(b.At(p.start), kLeads, sizeof kLeads) && b.At(p.start + 1) == 0x08 &&
         OneOf(b.At(p.start + 4), kMarks, sizeof kMarks) && b.GetUInt16(p.start + 5) == 0x8A0E;
}

}  // namespace

WechatPacket ReadWechatPacket(Conn& conn) {
  WechatPacket p;
  const FlowBuffer& b = conn.DirectionBuffer();
  p.data = &b;
  p.start = b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
  p.size = b.End() - p.start;
  p.direction = conn.GetDirection() & 1;
  p.theirs = conn.OtherBuffer().PacketCount();
  return p;
}

WechatVerdict JudgeMessage(const WechatPacket& p) {
  if (!p.data || p.size < kHeaderSize) return WechatVerdict::Refuse;
  const FlowBuffer& b = *p.data;
  if (b.GetUInt32(p.start) != p.size || b.GetUInt32(p.start + 4) != kHeaderMagic) return WechatVerdict::Refuse;
  if (p.direction == 1)
    return p.theirs >= 1 && b.Compare(p.start + 8, kAnswerCommand, sizeof kAnswerCommand) == 0
               ? WechatVerdict::Message
               : WechatVerdict::Refuse;
  if (b.GetUInt32(p.start + 8) >= kFirstAnswerCommand) return WechatVerdict::Refuse;
  // A later message of the stream: earlier data was read already.
  if (p.start != 0) return WechatVerdict::Message;
  return b.GetUInt32(p.start + 12) == kLoginMark ? WechatVerdict::Login : WechatVerdict::Wait;
}

WechatVerdict JudgeHeartbeat(const WechatPacket& p) {
  return p.data && p.size == sizeof kHeartbeat && p.data->Compare(p.start, kHeartbeat, sizeof kHeartbeat) == 0
             ? WechatVerdict::Heartbeat
             : WechatVerdict::Refuse;
}

WechatVerdict JudgeMedia(const WechatPacket& p) {
  if (!p.data || p.direction == 1) return WechatVerdict::Refuse;
  return IsFirstMediaForm(p) || IsSecondMediaForm(p) ? WechatVerdict::Media : WechatVerdict::Refuse;
}

}  // namespace zorv
