// Crafted captures of the sccm plug-in's golden tests: client requests
// (sccm.pcap) and control-channel openings (sccm_ctrl.pcap).
#include <string>

#include "pktbuild/http_exchanges.h"

int main(int argc, char** argv) {
  const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  const pktbuild::HttpExchange exchanges[] = {
      {47001, "CCM_POST /ccm_system/request HTTP/1.1\r\nHost: sccm.example.org\r\nUser-Agent: ccmhttp\r\n"
              "Content-Length: 0\r\n\r\n", ok},
      {47002, "GET /SMS_MP/.sms_aut?MPLIST HTTP/1.1\r\nHost: sccm.example.org\r\nUser-Agent: Mozilla/5.0\r\n\r\n", ok},
      {47003, "HEAD /CCM_Client/ccmsetup.cab HTTP/1.1\r\nHost: sccm.example.org\r\n\r\n", ok},
      {47004, "GET /Setup/x.msi HTTP/1.1\r\nHost: sccm.example.org\r\nUser-Agent: SMS CCM 5.0\r\n\r\n", ok},
      {47005, "GET /files/SMS_MP HTTP/1.1\r\nHost: sccm.example.org\r\nUser-Agent: ccmhttp/5.0\r\n\r\n", ok},
  };
  const int http = pktbuild::WriteHttpExchanges(argc, argv, "sccm", "192.0.2.70", exchanges);
  if (http != 0) return http;
  namespace pb = pktbuild;
  const std::string text("S\0T\0A\0R\0T\0_\0H\0A\0N\0D\0S\0H\0A\0K\0E\0", 30);
  const std::string opening = std::string("\x26\0\0\0\x01\0", 6) + text + std::string("\0\0", 2);
  pb::Capture cap;
  pb::TcpConversation(cap, {pb::Ip("10.2.0.2"), 47010}, {pb::Ip("192.0.2.70"), 10123})
      .Handshake()
      .ClientSends(pb::Text(opening))
      .ServerSends(pb::Text(std::string(12, '\x01')))
      .ClientAcks()
      .Close();
  // The same text in a longer first segment is not the opening.
  pb::TcpConversation(cap, {pb::Ip("10.2.0.2"), 47011}, {pb::Ip("192.0.2.70"), 10123})
      .Handshake()
      .ClientSends(pb::Text(opening + std::string("\0\0", 2)))
      .ServerAcks()
      .Close();
  return cap.WritePcap(std::string(argv[1]) + "/sccm_ctrl.pcap") ? 0 : 1;
}
