// Crafted captures of the proxy plug-in's golden tests: HTTP requests to
// proxy sites (proxy.pcap) and TLS connections by server name
// (proxy_tls.pcap).
#include "pktbuild/http_exchanges.h"
#include "pktbuild/tls_conversations.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {46001, "GET / HTTP/1.1\r\nHost: www.hidemyass.com\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46002, "GET /browse.php?u=x HTTP/1.1\r\nHost: kproxy.com\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46003, "GET / HTTP/1.1\r\nHost: www.example.org\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46004, "GET / HTTP/1.1\r\nHost: www.blockaway.net\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      // A former proxy site's domain that now serves something else.
      {46005, "GET / HTTP/1.1\r\nHost: proxify.com\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
  };
  const int http = pktbuild::WriteHttpExchanges(argc, argv, "proxy", "192.0.2.94", exchanges);
  if (http != 0) return http;
  // Only the flagged domain names TLS connections.
  using zorv::tls::test::ServerNameHandshake;
  pktbuild::Capture cap;
  ServerNameHandshake(cap, 46011, "192.0.2.95", "www.hidemyass.com");
  ServerNameHandshake(cap, 46012, "192.0.2.95", "hidemyass.com");
  ServerNameHandshake(cap, 46013, "192.0.2.95", "kproxy.com");
  return cap.WritePcap(std::string(argv[1]) + "/proxy_tls.pcap") ? 0 : 1;
}
