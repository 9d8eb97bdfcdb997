// The BER shape of an LDAPMessage: SEQUENCE { messageID INTEGER,
// protocolOp ... } with the protocolOp's first components as a row of the
// operation table expects them.
#include "ldap_inspector.h"
#include "zorv/flow_buffer.h"

namespace zorv::ldap {

namespace {

struct OperationRow {
  uint8_t tag;
  uint8_t expected[4];  // zero-terminated
};

const OperationRow kOperations[] = {
    {0x60, {0x02, 0x04}},       // BindRequest
    {0x61, {0x0A, 0x04, 0x04}}, // BindResponse
    {0x42, {}},                 // UnbindRequest
    {0x63, {0x04, 0x0A, 0x0A}}, // SearchRequest
    {0x64, {0x04, 0x30, 0x30}}, // SearchResultEntry
    {0x65, {0x0A, 0x04, 0x04}}, // SearchResultDone
    {0x73, {0x30, 0x04}},       // SearchResultReference
    {0x66, {0x04, 0x30}},       // ModifyRequest
    {0x67, {0x0A, 0x04, 0x04}}, // ModifyResponse
    {0x68, {0x04, 0x30, 0x30}}, // AddRequest
    {0x69, {0x0A, 0x04, 0x04}}, // AddResponse
    {0x6A, {0x04}},             // DelRequest (constructed form)
    {0x6B, {0x0A, 0x04, 0x04}}, // DelResponse
    {0x6C, {0x04, 0x04, 0x01}}, // ModifyDNRequest
    {0x6D, {0x0A, 0x04, 0x04}}, // ModifyDNResponse
    {0x6E, {0x04, 0x30, 0x04}}, // CompareRequest
    {0x6F, {0x0A, 0x04, 0x04}}, // CompareResponse
    {0x70, {0x02}},             // AbandonRequest (constructed form)
    {0x77, {0x80}},             // ExtendedRequest
    {0x78, {0x0A, 0x04, 0x04}}, // ExtendedResponse
    {0x79, {}},                 // IntermediateResponse
    {0, {}},
};

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kConstructed = 0x20;

}  // namespace

int ReadHeader(const FlowBuffer& b, uint64_t& pos, uint8_t& tag) {
  const uint64_t end = b.End();
  if (pos > end || end - pos < 2) return kNeedMore;
  tag = b.At(pos);
  const uint8_t first = b.At(pos + 1);
  uint64_t length = first;
  uint64_t header = 2;
  if (first & 0x80) {
    const uint8_t n = first & 0x7F;
    if (n == 0 || n > 4) return kBadLength;  // indefinite, or longer than 32 bits
    if (end - pos < 2u + n) return kNeedMore;
    length = 0;
    for (uint8_t i = 0; i < n; ++i) length = (length << 8) | b.At(pos + 2 + i);
    header = 2u + n;
  }
  pos += header;
  if (!(tag & kConstructed)) pos += length;
  return kOk;
}

int CheckOperation(const FlowBuffer& b, uint64_t& pos) {
  uint8_t tag = 0;
  if (int code = ReadHeader(b, pos, tag)) return code;
  const OperationRow* row = kOperations;
  while (row->tag && row->tag != tag) ++row;
  if (!row->tag) return kMismatch;
  for (uint8_t i = 0; i < sizeof row->expected && row->expected[i]; ++i) {
    if (int code = ReadHeader(b, pos, tag)) return code;
    if (tag != row->expected[i]) return kMismatch;
  }
  return kOk;
}

int CheckMessage(const FlowBuffer& b, uint64_t pos) {
  uint8_t tag = 0;
  if (int code = ReadHeader(b, pos, tag)) return code;
  if (tag != kSequence) return kMismatch;
  if (int code = ReadHeader(b, pos, tag)) return code;
  if (tag != kInteger) return kMismatch;
  return CheckOperation(b, pos);
}

}  // namespace zorv::ldap
