// Crafted captures of the winupdate plug-in's golden tests: HTTP requests
// (winupdate.pcap) and TLS connections by server name (winupdate_tls.pcap).
#include "pktbuild/http_exchanges.h"
#include "pktbuild/tls_conversations.h"

int main(int argc, char** argv) {
  const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  const pktbuild::HttpExchange exchanges[] = {
      {48001, "GET /v9/windowsupdate/redir/muv4wuredir.cab HTTP/1.1\r\nHost: 151.99.72.125\r\n"
              "User-Agent: Windows-Update-Agent\r\n\r\n", ok},
      {48002, "GET /msdownload/update/v3/static/trustedr/en/authrootstl.cab HTTP/1.1\r\n"
              "Host: ctldl.windowsupdate.com\r\nUser-Agent: Microsoft-CryptoAPI/10.0\r\n\r\n", ok},
      // Office's updater at Office's own delivery host: the site table's
      // normal row names it, the vendor's host rule being weak.
      {48003, "GET /mac/autoupdate.xml HTTP/1.1\r\nHost: officecdn.microsoft.com\r\n"
              "User-Agent: Mozilla/5.0 Microsoft AutoUpdate/4.40\r\n\r\n", ok},
      {48004, "GET / HTTP/1.1\r\nHost: www.microsoft.com\r\nUser-Agent: Mozilla/5.0\r\n\r\n", ok},
      {48005, "GET /v6/ClientWebService/client.asmx HTTP/1.1\r\nHost: fe2.update.microsoft.com\r\n\r\n", ok},
  };
  const int http = pktbuild::WriteHttpExchanges(argc, argv, "winupdate", "192.0.2.95", exchanges);
  if (http != 0) return http;
  using zorv::tls::test::ServerNameHandshake;
  pktbuild::Capture cap;
  ServerNameHandshake(cap, 48011, "192.0.2.96", "fe3.delivery.update.microsoft.com");
  ServerNameHandshake(cap, 48012, "192.0.2.96", "update.microsoft.com");
  // No TLS rule for the service's own domain.
  ServerNameHandshake(cap, 48013, "192.0.2.96", "download.windowsupdate.com");
  return cap.WritePcap(std::string(argv[1]) + "/winupdate_tls.pcap") ? 0 : 1;
}
