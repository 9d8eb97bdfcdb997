// The byte-level tests of the lync plug-in: the sharing connections' first
// payloads, the relay attributes of the client's STUN messages and the
// address-book download path.
#include "lync_inspector.h"

#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/stun/stun_parent.h"

namespace zorv {
namespace {

struct Signature {
  const char* bytes;
  uint64_t length;
};
// The application-sharing handshake, the file-transfer greeting and the
// whiteboard's opening word.
constexpr Signature kShareSignatures[] = {
    {"\x00\x68\x00\x01\x00\x54", 6},
    {"VER MSN_SECURE_FTP\r\n", 20},
    {"pw2\x00", 4},
};

constexpr uint16_t kUsernameAttribute = 0x0006;
constexpr uint16_t kCandidateIdentifierAttribute = 0x8054;
constexpr uint16_t kImplementationVersionAttribute = 0x8070;
// The relay user name: four Base64 characters, ':', four more, three zeros.
constexpr uint64_t kRelayUsernameLength = 12;
constexpr uint64_t kRelayUsernameColon = 4;

constexpr char kAddressBookPath[] = "/Abs/Int/Handler/";
constexpr uint64_t kAddressBookPathLength = sizeof kAddressBookPath - 1;
constexpr uint64_t kAddressBookLeastLength = 24;

bool IsBase64Character(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

bool HasImplementationVersion(IStunParent& stun, FlowBuffer& message) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (!stun.FindAttribute(message, kImplementationVersionAttribute, offset, length) || length != 4) return false;
  const uint32_t version = message.GetUInt32(message.read_position + offset);
  return version == 1 || version == 2;
}

bool HasRelayUsername(IStunParent& stun, FlowBuffer& message) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (!stun.FindAttribute(message, kCandidateIdentifierAttribute, offset, length)) return false;
  if (!stun.FindAttribute(message, kUsernameAttribute, offset, length) || length != kRelayUsernameLength)
    return false;
  const uint64_t at = message.read_position + offset;
  if (message.Compare(at + kRelayUsernameColon, ":", 1) != 0) return false;
  if (message.Compare(at + 9, "\0\0\0", 3) != 0) return false;
  for (uint64_t i = 0; i < 9; ++i) {
    if (i == kRelayUsernameColon) continue;
    if (!IsBase64Character(message.At(at + i))) return false;
  }
  return true;
}

}  // namespace

bool StartsWithLyncShareSignature(const FlowBuffer& b, uint64_t at) {
  for (const Signature& s : kShareSignatures)
    if (b.Compare(at, s.bytes, s.length) == 0) return true;
  return false;
}

bool HasLyncRelayAttributes(IStunParent& stun, FlowBuffer& message) {
  return HasImplementationVersion(stun, message) || HasRelayUsername(stun, message);
}

bool IsLyncAddressBookUri(const FlowString& uri) {
  return uri.length >= kAddressBookLeastLength && uri.Compare(0, kAddressBookPath, kAddressBookPathLength) == 0;
}

}  // namespace zorv
