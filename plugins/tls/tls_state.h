// What the record parsers, the handshake parser and the certificate walk of
// a TLS connection read and write: result codes, events, the certificate
// summary and the connection's handshake fields.  The connection object
// derives from `TlsState` and supplies the hooks.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "framework/tls/certificate_info.h"
#include "zorv/types.h"

namespace zorv {

class Conn;
class ParentDpi;
struct PktInfo;

namespace tls {

// Result of every parse step.
enum ParseResult : uint32_t {
  kComplete = 0,    // unit done, go on with the next
  kMoreData = 1,    // wait for more; nothing has to stay buffered
  kKeepData = 2,    // wait for more; keep the bytes from read_position on
  kSwitchToTls = 3, // SSLv2 hello answered in TLS: use TLS records
  kNotTls = 4,      // bad header, lengths that do not add up
  kOutOfOrder = 5,  // TLS framing in the wrong order
  kNoMemory = 6,    // a copy could not be made
};

enum TlsEvent : uint32_t {
  kNoEvent = 0,
  kEventClientHello = 1,
  kEventServerHello = 2,
  kEventCertificate = 3,
  kEventServerHelloDone = 4,
  kEventApplicationData = 5,
  kEventNotTls = 6,
  kEventStop = 7,
};

// Columns of the six tls.* attributes.
enum AttributeColumn : int32_t {
  kColumnHostname = 0,
  kColumnServerName = 1,
  kColumnCommonName = 2,
  kColumnOrgName = 3,
  kColumnOrgUnit = 4,
  kColumnHost = 5,
};

// The arguments of the connection object's Inspect, handed to the hooks.
struct PacketContext {
  ParentDpi* parent = nullptr;
  PktInfo* packet = nullptr;
  Tuple* tuple = nullptr;
  lyx::intrusive_ptr<Conn>* conn = nullptr;
};

class TlsState {
 public:
  virtual ~TlsState() = default;

  // Sets the event state (and the client direction at the ClientHello),
  // then runs OnTlsEvent.
  void RaiseEvent(uint32_t event, uint8_t direction, const PacketContext& ctx);

  // A copy of the client's session identifier; flag follows its size.
  bool SetSessionId(const uint8_t* id, uint64_t size);
  // NUL-terminated copy; the name also becomes the current name.
  bool SetServerName(const FlowString& name);
  bool SetServerRandom(const FlowString& random);
  bool SetAlpn(const FlowString& protocol);

  // The first server certificate: walks it once.  A certificate that
  // cannot be walked gives false (the stream is then not TLS) and raises
  // nothing; else its common name becomes the current name,
  // kEventCertificate is raised and the names are dispatched when metadata
  // is wanted.
  bool OnFirstCertificate(const FlowString& cert, uint8_t direction, const PacketContext& ctx);

  // ---- Hooks of the connection object ----
  virtual void OnTlsEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) {
    (void)event, (void)direction, (void)ctx;
  }
  // Per-connection callbacks of a kind (3: application data); false when none.
  virtual bool RunEventCallbacks(uint32_t kind, uint8_t direction, const PacketContext& ctx) {
    (void)kind, (void)direction, (void)ctx;
    return false;
  }
  virtual void DispatchAttribute(int32_t column, const FlowString& value) { (void)column, (void)value; }
  virtual bool WantsMetadata(const PacketContext& ctx) const {
    (void)ctx;
    return false;
  }
  // The ServerHello's session identifier for the session cache.
  virtual void OnServerSessionId(const IpAddr& client, const lyx::string& id) {
    (void)client;
    session_id_present = true;
    if (session_id.empty()) session_id = id;
  }

  // ---- State ----
  uint32_t event_state = kNoEvent;
  // Stream offset one past the open application-data record, set before
  // its kind-3 callbacks run.
  uint64_t application_data_end = 0;
  uint8_t client_direction = 0;
  bool certificate_seen = false;  // the first server certificate was met
  bool session_id_present = false;
  bool session_ticket_offered = false;
  uint16_t cipher_suite = 0;
  uint8_t compression_method = 0;
  CertificateInfo certificate;
  FlowString current_name;
  lyx::string session_id;  // bytes, may hold NULs
  lyx::string server_name;
  lyx::string server_random;
  lyx::string alpn;
};

// The client's address: the packet's source when it comes from the client.
IpAddr ClientAddress(const TlsState& state, uint8_t direction, const PacketContext& ctx);

}  // namespace tls
}  // namespace zorv
