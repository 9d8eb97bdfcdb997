// The SMB1 and SMB2 headers: the blocks of the message and the command's
// variable field.  Every offset and length read from the message is held
// to the message (for SMB1 to its data block); a field that lies outside
// is left out (value_begin 0).
#include "cifs_dpi.h"

#include "value_dispatch.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace cifs {

namespace {

constexpr uint64_t kSmb1Header = 32;
constexpr uint64_t kSmb2Header = 64;

constexpr uint8_t kNtCreateAndx = 0xA2;
constexpr uint8_t kTreeConnectAndx = 0x75;
constexpr uint8_t kReadAndx = 0x2E;
constexpr uint8_t kWriteAndx = 0x2F;

constexpr uint8_t kSmb2TreeConnect = 0x03;
constexpr uint8_t kSmb2Create = 0x05;
constexpr uint8_t kSmb2Read = 0x08;
constexpr uint8_t kSmb2Write = 0x09;

// "\spoolss" in UTF-16LE.
constexpr uint8_t kSpoolssPipe[] = {'\\', 0, 's', 0, 'p', 0, 'o', 0, 'o', 0, 'l', 0, 's', 0, 's', 0};

// A field start that must lie in [first, last]; 0 otherwise.
uint64_t Inside(uint64_t at, uint64_t first, uint64_t last) { return at >= first && at <= last ? at : 0; }

}  // namespace

CifsDpi::Parse CifsDpi::ParseSmb1Header(Conn& conn, SmbMsg& r) {
  const FlowBuffer& b = *r.buffer;
  const uint64_t m = r.begin;
  const uint64_t avail = MinOffset(b.End(), r.end);
  if (m + kSmb1Header + 1 > avail) return Missing(r, avail);
  uint64_t pb = 2 * uint64_t{b.At(m + kSmb1Header)};
  const uint8_t command = b.At(m + 4);
  const uint8_t flags = b.At(m + 9);
  const uint16_t flags2 = b.GetUInt16LE(m + 10);
  const bool response = (flags & 0x80) != 0;
  // The extended NT_CREATE_ANDX response announces 42 words and sends 50.
  if (command == kNtCreateAndx && (flags2 & 0x0800) && response && pb == 84) pb = 100;
  const uint64_t params = m + kSmb1Header + 1;
  const uint64_t d = params + pb + 2;
  if (d > avail) return Missing(r, avail);
  const uint64_t byte_count = b.GetUInt16LE(params + pb);
  r.header_begin = m;
  r.header_end = m + kSmb1Header;
  r.params_begin = params;
  r.params_end = params + pb;
  r.data_begin = d;
  r.data_end = MinOffset(d + byte_count, r.end);
  r.command = command;
  r.is_response = response ? 1 : 0;
  r.unicode = (flags2 & 0x8000) ? 1 : 0;
  r.value_begin = r.value_end = 0;
  bool streaming = false;
  if (command == kNtCreateAndx && !response && pb >= 48) {
    r.value_begin = Inside(d + r.unicode, d, r.data_end);
  } else if (command == kTreeConnectAndx && !response && pb >= 8) {
    r.value_begin = Inside(d + b.GetUInt16LE(params + 6), d, r.data_end);
  } else if (command == kReadAndx && response && pb >= 24) {
    r.value_begin = Inside(m + b.GetUInt16LE(params + 12), d, r.data_end);
    streaming = true;
  } else if (command == kWriteAndx && !response && pb >= 24) {
    r.value_begin = Inside(m + b.GetUInt16LE(params + 22), d, r.data_end);
    streaming = true;
  }
  // READ_ANDX responses and WRITE_ANDX requests stream their file data;
  // any other message is read once its data block is here.
  if (!streaming && r.data_end > avail) return Missing(r, avail);
  if (watch_ && command == kNtCreateAndx && r.data_end - r.data_begin > sizeof kSpoolssPipe) {
    if (b.Compare(r.data_begin + 1, kSpoolssPipe, sizeof kSpoolssPipe) == 0) owner_->MarkSpoolss(conn);
    watch_ = false;
  }
  return Parse::kDone;
}

CifsDpi::Parse CifsDpi::ParseSmb2Header(SmbMsg& r) {
  const FlowBuffer& b = *r.buffer;
  const uint64_t m = r.begin;
  const uint64_t avail = MinOffset(b.End(), r.end);
  if (m + kSmb2Header > avail) return Missing(r, avail);
  r.header_begin = m;
  r.header_end = m + kSmb2Header;
  r.params_begin = r.params_end = 0;
  r.data_begin = m + kSmb2Header;
  r.data_end = r.end;
  r.command = b.At(m + 12);
  r.is_response = b.At(m + 16) & 1;
  r.unicode = 1;
  r.value_begin = r.value_end = 0;
  bool streaming = false;
  const uint64_t body = r.data_begin;
  if (r.command == kSmb2Read && r.is_response && avail >= m + 80) {
    r.value_begin = Inside(m + b.At(m + 66), body, r.end);
    streaming = true;
  } else if (r.command == kSmb2Write && !r.is_response && avail >= m + 112) {
    r.value_begin = Inside(m + b.GetUInt16LE(m + 66), body, r.end);
    streaming = true;
  } else if ((r.command == kSmb2Create && !r.is_response && avail >= m + 120) ||
             (r.command == kSmb2TreeConnect && !r.is_response && avail >= m + 72)) {
    // CREATE: NameOffset and NameLength; TREE_CONNECT: PathOffset and PathLength.
    const uint64_t at = r.command == kSmb2Create ? m + 108 : m + 68;
    const uint64_t begin = m + b.GetUInt16LE(at);
    const uint64_t end = begin + b.GetUInt16LE(at + 2);
    if (begin >= body && end <= r.end) {
      r.value_begin = begin;
      r.value_end = end;
    }
  }
  if (avail >= r.end || streaming) return Parse::kDone;
  // Too large to hold: read in slices as it arrives.
  if (r.end - m > kMaxHeldMessage) return Parse::kDone;
  return Parse::kWait;
}

}  // namespace cifs
}  // namespace zorv
