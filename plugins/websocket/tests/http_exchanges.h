// The golden captures of the plug-ins that classify through the HTTP
// header rules: one TCP connection to port 80 per request and response.
#pragma once

#include <cstdint>
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace pktbuild {

struct HttpExchange {
  uint16_t client_port;
  const char* request;
  const char* response;
};

// The main of a captures program: writes NAME.pcap into argv[1].
template <size_t N>
int WriteHttpExchanges(int argc, char** argv, const char* name, const char* server, const HttpExchange (&list)[N]) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture cap;
  for (const HttpExchange& e : list) {
    TcpConversation c(cap, {Ip("10.2.0.2"), e.client_port}, {Ip(server), 80});
    c.Handshake().ClientSends(Text(e.request)).ServerSends(Text(e.response)).ClientAcks().Close();
  }
  return cap.WritePcap(dir + "/" + name + ".pcap") ? 0 : 1;
}

}  // namespace pktbuild
