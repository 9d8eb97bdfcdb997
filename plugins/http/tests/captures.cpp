// Crafted captures of the http plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/http_get.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

const Endpoint kClient{Ip("10.1.0.2"), 41000};

void Exchange(Capture& cap, uint16_t client_port, const char* server, uint16_t port, const std::string& request,
              const std::string& response) {
  TcpConversation c(cap, {kClient.ip, client_port}, {Ip(server), port});
  c.Handshake().ClientSends(Text(request)).ServerSends(Text(response)).ClientAcks().Close();
}

// Host values as clients write them, each on a connection of its own:
// another plug-in's "*.dropbox.com" Host rule sees the bare host first, so
// a port, an empty port, a trailing dot or capitals do not hide the name;
// a header that only begins with "Host", a longer name, a port past 65535
// and an IPv6 literal are not that host.
bool WriteHostRules(const std::string& dir) {
  Capture cap;
  const char* const kHostLines[] = {
      "Host: www.dropbox.com:8080\r\n",
      "Host: www.dropbox.com.\r\n",
      "Host: www.dropbox.com.:8080\r\n",
      "Host: www.dropbox.com:\r\n",
      "HOST: WWW.DROPBOX.COM\r\n",
      "Hostx: www.dropbox.com\r\n",
      "Host: www.dropbox.com.example.net\r\n",
      "Host: www.dropbox.com:99999\r\n",
      "Host: [2001:db8::1]:8080\r\n",
  };
  uint16_t client_port = 41101;
  for (const char* line : kHostLines) HttpGet(cap, {kClient.ip, client_port++}, {Ip("192.0.2.90"), 80}, "/", line);
  return cap.WritePcap(dir + "/hostrules.pcap");
}

// Requests for a custom URL rule's host (customurl.args: the prefix
// http://wiki.example/docs/*, reported as INTRANET): the paths under it,
// the prefix's own parent, another path and another host.
bool WriteCustomUrl(const std::string& dir) {
  Capture cap;
  const char* const kPaths[] = {"/docs/", "/docs/setup.html", "/doc", "/blog/"};
  uint16_t client_port = 41301;
  for (const char* path : kPaths)
    HttpGet(cap, {kClient.ip, client_port++}, {Ip("192.0.2.95"), 80}, path, "Host: wiki.example\r\n");
  HttpGet(cap, {kClient.ip, client_port++}, {Ip("192.0.2.96"), 80}, "/docs/", "Host: www.example\r\n");
  return cap.WritePcap(dir + "/customurl.pcap");
}

// First lines on a port no rule names: only a line of a listed method (in
// its case), a URI and "HTTP/" is HTTP, after any blank lines and whether
// it ends in CR LF or a bare LF.
bool WriteStartLines(const std::string& dir) {
  Capture cap;
  const char* const kFirstLines[] = {
      "\r\n\r\n  GET / HTTP/1.1\r\nHost: a\r\n\r\n",  // blanks before the line
      "GET / HTTP/1.1\nHost: b\n\n",                  // bare line feeds
      "GET /\r\n\r\n",                                // two fields
      "GET / HT\rTP/1.1\r\n\r\n",                     // a CR inside the line
      "get / HTTP/1.1\r\n\r\n",                       // method in lower case
      "GEX / HTTP/1.1\r\n\r\n",                       // not a listed method
      "GET / HTTPS/1.1\r\n\r\n",                      // no '/' after the protocol name
      "GET / HTTP\r\n\r\n",                           // no version
  };
  uint16_t client_port = 41201;
  for (const char* line : kFirstLines) {
    TcpConversation c(cap, {kClient.ip, client_port++}, {Ip("192.0.2.99"), 8081});
    c.Handshake().ClientSends(Text(line)).Close();
  }
  return cap.WritePcap(dir + "/startlines.pcap");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture cap;
  // Port 80, port 8000 (any port) and a pipelined pair on 8080.
  Exchange(cap, 41001, "192.0.2.80", 80, "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n\r\n",
           "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  Exchange(cap, 41002, "192.0.2.81", 8000, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\nbody until close");
  Exchange(cap, 41003, "192.0.2.82", 8080,
           "HEAD /a HTTP/1.1\r\nHost: a\r\n\r\nGET /b HTTP/1.1\r\nHost: a\r\n\r\n",
           "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
           "3\r\nabc\r\n0\r\n\r\n");
  // A CONNECT tunnel whose content is HTTP again.
  {
    TcpConversation c(cap, {kClient.ip, 41004}, {Ip("192.0.2.83"), 3128});
    c.Handshake()
        .ClientSends(Text("CONNECT 198.51.100.7:80 HTTP/1.1\r\nHost: 198.51.100.7:80\r\n\r\n"))
        .ServerSends(Text("HTTP/1.1 200 Connection established\r\n\r\n"))
        .ClientSends(Text("GET /inner HTTP/1.1\r\nHost: 198.51.100.7\r\n\r\n"))
        .ServerSends(Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
  }
  // Not HTTP: a text protocol on port 25 and SSDP over UDP (ssdp names it).
  Exchange(cap, 41005, "192.0.2.84", 25, "EHLO mail.example\r\n", "250 ok\r\n");
  UdpExchange(cap, {kClient.ip, 41006}, {Ip("239.255.255.250"), 1900})
      .ClientSends(Text("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n\r\n"));
  // HTTP over UDP on any port.
  UdpExchange(cap, {kClient.ip, 41007}, {Ip("192.0.2.85"), 5000})
      .ClientSends(Text("GET /u HTTP/1.1\r\n\r\n"))
      .ServerSends(Text("HTTP/1.1 200 OK\r\n\r\n"));
  // Not HTTP on a UDP port the port table names HTTP: refused, the port's
  // name gives way too.
  UdpExchange(cap, {kClient.ip, 41008}, {Ip("192.0.2.86"), 80}).ClientSends(Text("~~ status 7 ~~\n"));
  return cap.WritePcap(dir + "/http.pcap") && WriteHostRules(dir) && WriteStartLines(dir) && WriteCustomUrl(dir) ? 0 : 1;
}
