// The payload tests: the message header, the heartbeat, the media forms.
#include "wechat_inspector.h"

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
  return p.size >= 8 && OneOf(p.At(0), kLeads, sizeof kLeads) && p.At(1) == 0x0A && p.At(3) == 0x0A &&
         p.GetUInt32(4) == 0x06080210;
}

// A0 or A1, 08, any, any, C0, E0 or C6, then 8A 0E.
bool IsSecondMediaForm(const WechatPacket& p) {
  static constexpr uint8_t kLeads[] = {0xA0, 0xA1};
  static constexpr uint8_t kMarks[] = {0xC0, 0xE0, 0xC6};
  return p.size >= 7 && OneOf(p.At(0), kLeads, sizeof kLeads) && p.At(1) == 0x08 &&
         OneOf(p.At(4), kMarks, sizeof kMarks) && p.GetUInt16(5) == 0x8A0E;
}

}  // namespace

WechatVerdict JudgeMessage(const WechatPacket& p) {
  if (!p.data || p.size < kHeaderSize) return WechatVerdict::Refuse;
  if (p.GetUInt32(0) != p.size || p.GetUInt32(4) != kHeaderMagic) return WechatVerdict::Refuse;
  if (p.direction == 1)
    return p.theirs >= 1 && p.Equals(8, kAnswerCommand, sizeof kAnswerCommand) ? WechatVerdict::Message
                                                                                : WechatVerdict::Refuse;
  if (p.GetUInt32(8) >= kFirstAnswerCommand) return WechatVerdict::Refuse;
  // A later message of the stream: earlier data was read already.
  if (p.start != 0) return WechatVerdict::Message;
  return p.GetUInt32(12) == kLoginMark ? WechatVerdict::Login : WechatVerdict::Wait;
}

WechatVerdict JudgeHeartbeat(const WechatPacket& p) {
  return p.size == sizeof kHeartbeat && p.Equals(0, kHeartbeat, sizeof kHeartbeat)
             ? WechatVerdict::Heartbeat
             : WechatVerdict::Refuse;
}

WechatVerdict JudgeMedia(const WechatPacket& p) {
  if (!p.data || p.direction == 1) return WechatVerdict::Refuse;
  return IsFirstMediaForm(p) || IsSecondMediaForm(p) ? WechatVerdict::Media : WechatVerdict::Refuse;
}

}  // namespace zorv
