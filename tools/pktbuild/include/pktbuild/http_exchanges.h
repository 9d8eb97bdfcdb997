// The golden captures of the plug-ins that classify through the HTTP
// header rules: one TCP connection to port 80 per request and response.
#pragma once

#include <cstdint>
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/capture_main.h"
#include "pktbuild/packet.h"

namespace pktbuild {

struct HttpExchange {
  uint16_t client_port;
  const char* request;
  const char* response;
};

// One request and its response on a connection of their own.
inline void HttpRequestAndResponse(Capture& cap, const Endpoint& client, const Endpoint& server,
                                   const std::string& request, const std::string& response) {
  TcpConversation c(cap, client, server);
  c.Handshake().ClientSends(Text(request)).ServerSends(Text(response)).ClientAcks().Close();
}

// The main of a captures program: writes NAME.pcap into argv[1].
template <size_t N>
int WriteHttpExchanges(int argc, char** argv, const char* name, const char* server, const HttpExchange (&list)[N]) {
  return WriteCaptureFile(argc, argv, name, [&](Capture& cap) {
    for (const HttpExchange& e : list)
      HttpRequestAndResponse(cap, {Ip("10.2.0.2"), e.client_port}, {Ip(server), 80}, e.request, e.response);
  });
}

}  // namespace pktbuild
