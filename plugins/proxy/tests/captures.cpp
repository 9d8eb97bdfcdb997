// Crafted captures of the proxy plug-in's golden tests: HTTP requests to
// proxy sites (proxy.pcap) and TLS connections by server name
// (proxy_tls.pcap).
#include "../../tls/tests/tls_test_util.h"
#include "../../http/tests/http_exchanges.h"

namespace t = zorv::tls::test;

namespace {

pktbuild::Bytes Wire(const t::Bytes& s) { return pktbuild::Bytes(s.begin(), s.end()); }

// A TLS 1.2 handshake on 443 whose ClientHello names `server_name`.
void TlsHandshake(pktbuild::Capture& cap, uint16_t client_port, const char* server_name) {
  using namespace pktbuild;
  TcpConversation c(cap, {Ip("10.2.0.2"), client_port}, {Ip("192.0.2.95"), 443});
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, server_name}}))));
  const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""));
  c.Handshake().ClientSends(Wire(hello)).ServerSends(Wire(flight)).ClientAcks().Close();
}

}  // namespace

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {46001, "GET / HTTP/1.1\r\nHost: www.hidemyass.com\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46002, "GET /browse.php?u=x HTTP/1.1\r\nHost: kproxy.com\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46003, "GET / HTTP/1.1\r\nHost: www.example.org\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
  };
  const int http = pktbuild::WriteHttpExchanges(argc, argv, "proxy", "192.0.2.94", exchanges);
  if (http != 0) return http;
  // Only the flagged domain names TLS connections.
  pktbuild::Capture cap;
  TlsHandshake(cap, 46011, "www.hidemyass.com");
  TlsHandshake(cap, 46012, "hidemyass.com");
  TlsHandshake(cap, 46013, "kproxy.com");
  return cap.WritePcap(std::string(argv[1]) + "/proxy_tls.pcap") ? 0 : 1;
}
