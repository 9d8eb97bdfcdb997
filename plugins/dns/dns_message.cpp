#include "dns_message.h"

namespace zorv {
namespace dns {

namespace {

constexpr uint8_t kLabelTypeMask = 0xC0;
constexpr uint8_t kPointer = 0xC0;
constexpr uint8_t kPointerHighMask = 0x3F;
constexpr uint8_t kMaxServiceLabel = 15;
// RFC 1035 2.3.4: a name is at most 255 bytes as written without pointers;
// a name of that size has at most 127 labels and so needs at most 128
// pointers.  The bounds keep the work per name small, whatever the message.
constexpr uint64_t kMaxNameBytes = 255;
constexpr uint32_t kMaxPointers = 128;

const char kLocalLabel[] = "\x05local";
const char kTcpLabel[] = "\x04_tcp";
const char kUdpLabel[] = "\x04_udp";
constexpr uint64_t kLocalLabelSize = 6;
constexpr uint64_t kProtoLabelSize = 5;

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Header ReadHeader(const FlowString& message) {
  Header h;
  h.flags = message.At(2);
  h.codes = message.At(3);
  h.qdcount = message.GetUInt16(4);
  h.ancount = message.GetUInt16(6);
  h.nscount = message.GetUInt16(8);
  h.arcount = message.GetUInt16(10);
  return h;
}

bool HeaderPlausible(uint8_t flags, uint8_t codes, bool tcp) {
  const uint8_t opcode = (flags >> 3) & 0x0F;
  if (opcode > kMaxOpcode || (codes & 0x0F) > kMaxRcode || (codes & kZBit)) return false;
  return !(tcp && (flags & kTcBit));
}

bool SkipDnsName(const FlowString& message, uint64_t pos, uint64_t& end) {
  const uint64_t length = message.length;
  uint64_t walked = 0;
  while (pos < length) {
    const uint8_t b = message.At(pos);
    if (b == 0) {
      end = pos + 1;
      return true;
    }
    const uint8_t type = b & kLabelTypeMask;
    if (type == kPointer) {
      if (length - pos < 2) return false;
      end = pos + 2;
      return true;
    }
    if (type != 0 || b >= length - pos) return false;  // reserved type, or the label runs past the end
    walked += 1 + uint64_t{b};
    if (walked >= length) return false;
    pos += 1 + uint64_t{b};
  }
  return false;
}

bool DecodeDnsName(const FlowString& message, uint64_t pos, uint64_t& end, lyx::string& text) {
  const uint64_t length = message.length;
  text = lyx::string();
  bool end_set = false;
  uint64_t walked = 0;
  uint64_t name_bytes = 1;  // the terminating zero
  uint32_t pointers = 0;
  char label[63];
  while (pos < length) {
    const uint8_t b = message.At(pos);
    if (b == 0) {
      if (!end_set) end = pos + 1;
      return true;
    }
    ++walked;
    const uint8_t type = b & kLabelTypeMask;
    if (type == 0) {
      if (b >= length - pos) return false;  // the label runs past the end
      name_bytes += 1 + uint64_t{b};
      if (name_bytes > kMaxNameBytes) return false;
      if (!message.Copy(label, pos + 1, b)) return false;
      if (!text.empty() && !text.push_back('.')) return false;
      if (!text.append(label, b)) return false;
      walked += b;
      pos += 1 + uint64_t{b};
    } else if (type == kPointer) {
      if (length - pos < 2 || ++pointers > kMaxPointers) return false;
      if (!end_set) {
        end = pos + 2;
        end_set = true;
      }
      pos = (static_cast<uint64_t>(b & kPointerHighMask) << 8) | message.At(pos + 1);
      ++walked;
    } else {
      return false;
    }
    if (walked >= length) return false;
  }
  return false;
}

bool IsBonjourName(const FlowString& message) {
  uint64_t e = 0;
  if (!SkipDnsName(message, kHeaderSize, e) || e < kHeaderSize || e + kQuestionTail > message.length) return false;
  const uint64_t n = e - kHeaderSize;
  if (n <= 13) return false;
  // The name ends with ... _tcp|_udp local <zero>.
  if (message.Compare(e - 1 - kLocalLabelSize, kLocalLabel, kLocalLabelSize) != 0) return false;
  const uint64_t proto_at = e - 1 - kLocalLabelSize - kProtoLabelSize;
  if (message.Compare(proto_at, kTcpLabel, kProtoLabelSize) != 0 &&
      message.Compare(proto_at, kUdpLabel, kProtoLabelSize) != 0)
    return false;
  // The labels before it: the last one is the service label and ends
  // exactly where "_tcp"/"_udp" begins.
  const uint64_t m = n - 12;
  uint64_t r = 0;
  while (r + 1 + message.At(kHeaderSize + r) < m) r += 1 + message.At(kHeaderSize + r);
  const uint8_t service = message.At(kHeaderSize + r);
  if (service < 1 || service > kMaxServiceLabel || m - (r + 1) != service) return false;
  if (message.At(kHeaderSize + r + 1) != '_') return false;
  for (uint64_t i = 2; i <= service; ++i) {
    const uint8_t c = message.At(kHeaderSize + r + i);
    if (!IsAlnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace dns
}  // namespace zorv
