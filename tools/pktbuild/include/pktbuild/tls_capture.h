// For the crafted captures of plug-ins that name TLS connections by server
// name: one handshake (ClientHello with the name, ServerHello and
// ServerHelloDone) on a connection of its own.
#pragma once

#include "pktbuild/capture.h"
#include "pktbuild/tls_wire.h"

namespace zorv::tls::test {

inline void CaptureTlsHandshake(pktbuild::Capture& cap, const pktbuild::Endpoint& client,
                                const pktbuild::Endpoint& server, const char* name) {
  pktbuild::TcpConversation c(cap, client, server);
  const Bytes hello = RecordBytes(22, Message(1, ClientHelloBody(SniExtension({{0, name}}))));
  const Bytes flight = RecordBytes(22, Message(2, ServerHelloBody("")) + Message(14, ""));
  c.Handshake()
      .ClientSends(pktbuild::Bytes(hello.begin(), hello.end()))
      .ServerSends(pktbuild::Bytes(flight.begin(), flight.end()))
      .ClientAcks()
      .Close();
}

}  // namespace zorv::tls::test
