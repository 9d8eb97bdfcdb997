// Connection-oriented DCE/RPC PDUs for the tests and the crafted captures:
// binds, bind acks, endpoint-mapper requests and responses with towers.
// All little-endian data representation unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/epmap/epmap_key.h"

namespace rpcwire {

inline std::string U16Le(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string U16Be(uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; }
inline std::string U32Le(uint32_t v) { return U16Le(uint16_t(v)) + U16Le(uint16_t(v >> 16)); }

// The 16 UUID bytes of an interface as a little-endian PDU carries them.
inline std::string Uuid(const char* text) {
  zorv::EpmapKey key;
  zorv::MakeEpmapKey(text, 0, key);
  return std::string(reinterpret_cast<const char*>(key.bytes), 16);
}

inline constexpr const char* kMapperUuid = "e1af8308-5d1f-11c9-91a4-08002b14a0fa";
inline constexpr const char* kSamrUuid = "12345778-1234-abcd-ef00-0123456789ac";
inline constexpr const char* kMapiUuid = "a4f1db00-ca47-1067-b31f-00dd010662da";
inline constexpr const char* kNdrUuid = "8a885d04-1ceb-11c9-9fe8-08002b104860";

enum PduType : uint8_t { kRequest = 0, kResponse = 2, kBind = 11, kBindAck = 12 };
inline constexpr uint8_t kFirstFrag = 1, kLastFrag = 2;

// The 16-byte common header and `body`; frag_length is the whole PDU.
inline std::string Pdu(uint8_t type, const std::string& body, uint8_t flags = kFirstFrag | kLastFrag,
                       uint8_t drep = 0x10, uint8_t version = 5) {
  const uint16_t length = static_cast<uint16_t>(16 + body.size());
  std::string h{char(version), 0, char(type), char(flags), char(drep), 0, 0, 0};
  h += drep == 0x10 ? U16Le(length) : U16Be(length);
  return h + U16Le(0) + U32Le(1) + body;
}

// One presentation context: identifier, one transfer syntax (NDR v2).
inline std::string Context(uint16_t id, const char* uuid, uint16_t major) {
  return U16Le(id) + std::string{1, 0} + Uuid(uuid) + U16Le(major) + U16Le(0) + Uuid(kNdrUuid) + U32Le(2);
}

// A bind whose first context is `uuid` version `major`; `contexts` elements
// in all, the later ones with identifiers `id_step` apart.
inline std::string Bind(const char* uuid, uint16_t major, uint8_t contexts = 1, uint16_t first_id = 0,
                        uint16_t id_step = 1) {
  std::string body = U16Le(4280) + U16Le(4280) + U32Le(0) + std::string{char(contexts), 0, 0, 0};
  for (uint8_t i = 0; i < (contexts ? contexts : 1); ++i)
    body += Context(static_cast<uint16_t>(first_id + i * id_step), i == 0 ? uuid : kNdrUuid, i == 0 ? major : 1);
  return Pdu(kBind, body);
}

inline std::string BindAck() {
  return Pdu(kBindAck, U16Le(4280) + U16Le(4280) + U32Le(0x1234) + U16Le(4) + std::string("135\0", 4) +
                           std::string{1, 0, 0, 0} + U16Le(0) + U16Le(0) + Uuid(kNdrUuid) + U32Le(2));
}

// An ept_map request (opnum 3) with a stub of `stub_size` bytes.
inline std::string MapRequest(size_t stub_size = 60) {
  return Pdu(kRequest, U32Le(uint32_t(stub_size)) + U16Le(0) + U16Le(3) + std::string(stub_size, '\0'));
}

// The five floors of an ncacn_ip_tcp tower for `uuid`, port and address.
inline std::string TcpTower(const char* uuid, uint16_t port, const std::string& ipv4) {
  std::string t = U16Le(5);
  t += U16Le(19) + "\x0d" + Uuid(uuid) + U16Le(1) + U16Le(2) + U16Le(0);
  t += U16Le(19) + "\x0d" + Uuid(kNdrUuid) + U16Le(2) + U16Le(2) + U16Le(0);
  t += std::string("\x01\x00\x0b\x02\x00\x00\x00", 7);
  t += std::string("\x01\x00\x07\x02\x00", 5) + U16Be(port);
  t += std::string("\x01\x00\x09\x04\x00", 5) + ipv4;
  return t;
}

// An ncacn_np tower: named pipe and NetBIOS host, no TCP floor.
inline std::string PipeTower(const char* uuid) {
  std::string t = U16Le(5);
  t += U16Le(19) + "\x0d" + Uuid(uuid) + U16Le(1) + U16Le(2) + U16Le(0);
  t += U16Le(19) + "\x0d" + Uuid(kNdrUuid) + U16Le(2) + U16Le(2) + U16Le(0);
  t += std::string("\x01\x00\x0b\x02\x00\x00\x00", 7);
  t += std::string("\x01\x00\x0f\x0c\x00", 5) + std::string("\\PIPE\\lsass\0", 12);
  t += std::string("\x01\x00\x11\x04\x00", 5) + std::string("DC1\0", 4);
  return t;
}

// The ept_map response stub around the towers (handle, count, pointers,
// each tower with its lengths, status 0), in a response PDU.
inline std::string MapResponse(const std::vector<std::string>& towers, uint8_t flags = kFirstFrag | kLastFrag,
                               uint8_t drep = 0x10) {
  std::string stub(20, '\0');
  stub += U32Le(uint32_t(towers.size())) + U32Le(uint32_t(towers.size())) + U32Le(0) +
          U32Le(uint32_t(towers.size()));
  for (size_t i = 0; i < towers.size(); ++i) stub += U32Le(uint32_t(3 + i));
  for (const std::string& t : towers) {
    stub += U32Le(uint32_t(t.size())) + U32Le(uint32_t(t.size())) + t;
    stub += std::string((4 - t.size() % 4) % 4, '\0');
  }
  stub += U32Le(0);
  return Pdu(kResponse, U32Le(uint32_t(stub.size())) + U16Le(0) + std::string{0, 0} + stub, flags, drep);
}

inline std::string V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return std::string{char(a), char(b), char(c), char(d)}; }

}  // namespace rpcwire
