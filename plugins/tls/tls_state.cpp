#include "tls_state.h"

#include "cert_walk.h"

namespace zorv {
namespace tls {

namespace {

// Copies a window of the flow buffer into a string; false when the bytes
// are not all buffered or the heap refuses.
bool CopyWindow(const FlowString& window, lyx::string& out) {
  lyx::string copy;
  if (window.length != 0) {
    if (!window.Buffered() || !copy.resize(window.length)) return false;
    if (!window.Copy(&copy[0], 0, window.length)) return false;
  }
  out = static_cast<lyx::string&&>(copy);
  return true;
}

}  // namespace

void TlsState::RaiseEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) {
  event_state = event;
  if (event == kEventClientHello) client_direction = direction;
  OnTlsEvent(event, direction, ctx);
}

bool TlsState::SetSessionId(const uint8_t* id, uint64_t size) {
  lyx::string copy;
  if (size != 0 && (!id || !copy.append(reinterpret_cast<const char*>(id), size))) return false;
  session_id = static_cast<lyx::string&&>(copy);
  session_id_present = size != 0;
  return true;
}

bool TlsState::SetServerName(const FlowString& name) {
  if (!CopyWindow(name, server_name)) return false;
  current_name = name;
  return true;
}

bool TlsState::SetServerRandom(const FlowString& random) { return CopyWindow(random, server_random); }

bool TlsState::SetAlpn(const FlowString& protocol) { return CopyWindow(protocol, alpn); }

bool TlsState::OnFirstCertificate(const FlowString& cert, uint8_t direction, const PacketContext& ctx) {
  certificate_seen = true;
  if (WalkCertificate(certificate, cert) != 0) {
    // No name read from a certificate that does not read stays behind.
    certificate.common_name = FlowString();
    certificate.org_name = FlowString();
    certificate.org_unit = FlowString();
    certificate.issuer_common_name = FlowString();
    certificate.flags = 0;
    return false;
  }
  if (certificate.common_name.length != 0) current_name = certificate.common_name;
  RaiseEvent(kEventCertificate, direction, ctx);
  if (!WantsMetadata(ctx)) return true;
  DispatchAttribute(kColumnHostname, certificate.common_name);
  DispatchAttribute(kColumnHost, certificate.common_name);
  DispatchAttribute(kColumnCommonName, certificate.common_name);
  DispatchAttribute(kColumnOrgName, certificate.org_name);
  DispatchAttribute(kColumnOrgUnit, certificate.org_unit);
  return true;
}

IpAddr ClientAddress(const TlsState& state, uint8_t direction, const PacketContext& ctx) {
  if (!ctx.tuple) return IpAddr();
  return direction == state.client_direction ? ctx.tuple->src : ctx.tuple->dst;
}

}  // namespace tls
}  // namespace zorv
