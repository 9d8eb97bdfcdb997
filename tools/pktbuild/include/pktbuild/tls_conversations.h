// Golden-capture helpers of the plug-ins that name TLS connections by their
// server name: one TLS 1.2 handshake on port 443 per connection.
#pragma once

#include <cstdint>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"
#include "pktbuild/tls_wire.h"

namespace zorv::tls::test {

inline pktbuild::Bytes WireBytes(const Bytes& s) { return pktbuild::Bytes(s.begin(), s.end()); }

// A ClientHello naming `server_name` from 10.2.0.2:client_port to
// server:443, the server's hello and certificate, then the close.
inline void ServerNameHandshake(pktbuild::Capture& cap, uint16_t client_port, const char* server,
                                const char* server_name) {
  using namespace pktbuild;
  TcpConversation c(cap, {Ip("10.2.0.2"), client_port}, {Ip(server), 443});
  const Bytes hello = RecordBytes(22, Message(1, ClientHelloBody(SniExtension({{0, server_name}}))));
  const Bytes flight = RecordBytes(22, Message(2, ServerHelloBody("")) + Message(14, ""));
  c.Handshake().ClientSends(WireBytes(hello)).ServerSends(WireBytes(flight)).ClientAcks().Close();
}

}  // namespace zorv::tls::test
