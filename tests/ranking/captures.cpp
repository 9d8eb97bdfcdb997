// Crafted capture of the rank golden tests (ranking.pcap): requests that
// rules of different priorities match at once, one connection each.  The
// same capture runs without custom rules (ranking.expected) and with a
// custom HTTP rule for the delivery network's domain, which beats every
// other rule of those hosts (ranking.custom.expected).
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_exchanges.h"
#include "pktbuild/tls_conversations.h"

namespace {

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

const pktbuild::HttpExchange kRequests[] = {
    // A weak rule against a normal one: the normal one names the request.
    // An analytics host with a game client's User-Agent.
    {52001, "GET /collect HTTP/1.1\r\nUser-Agent: Battle.net/1.2\r\nHost: www.google-analytics.com\r\n\r\n", kOk},
    // A page of the site's own host whose Referer is a sister site's page.
    {52002, "GET /news/ HTTP/1.1\r\nHost: www.sina.com.cn\r\nReferer: http://weibo.com/u/1\r\n\r\n", kOk},
    // A SOAP request of a vendor's client.
    {52003, "POST /ws HTTP/1.1\r\nHost: 192.0.2.70\r\nUser-Agent: SAP%20BusinessObjects/4.2\r\n"
            "SOAPAction: \"urn:query\"\r\nContent-Length: 0\r\n\r\n", kOk},
    // Without a normal rule the weak one names it.
    {52004, "GET /ws HTTP/1.1\r\nHost: 192.0.2.70\r\nUser-Agent: SAP%20BusinessObjects/4.2\r\n\r\n", kOk},
    // Site table B against table A: a network's host (table B) embedded in
    // a page whose Referer a table-A row names; the network, then the page's
    // site through its Referer.
    {52005, "GET /ad HTTP/1.1\r\nHost: ad.doubleclick.net\r\nReferer: http://weibo.com/u/1\r\n\r\n", kOk},
    // A delivery network's host against a service's own host on it: the
    // social network's own prefix, another customer's host, a streaming
    // service's own sub-domain and its prefix at the video network.
    {52006, "GET /v/1.jpg HTTP/1.1\r\nHost: fbcdn-profile-a.akamaihd.net\r\n\r\n", kOk},
    {52007, "GET /v/1.jpg HTTP/1.1\r\nHost: static.example.akamaihd.net\r\n\r\n", kOk},
    {52008, "GET /e/1.flv HTTP/1.1\r\nHost: a1.hulu.llnwd.net\r\nReferer: http://www.hulu.com/watch/10\r\n\r\n", kOk},
    {52009, "GET /movie HTTP/1.1\r\nHost: netflix-753.vo.llnwd.net\r\n\r\n", kOk},
};

}  // namespace

int main(int argc, char** argv) {
  using zorv::tls::test::ServerNameHandshake;
  return pktbuild::WriteCaptureFile(argc, argv, "ranking", [](pktbuild::Capture& cap) {
    for (const pktbuild::HttpExchange& e : kRequests)
      pktbuild::HttpRequestAndResponse(cap, {pktbuild::Ip("10.2.0.2"), e.client_port},
                                       {pktbuild::Ip("192.0.2.70"), 80}, e.request, e.response);
    // TLS names: the social network's own host on the delivery network, and
    // another of the network's hosts.
    ServerNameHandshake(cap, 52011, "192.0.2.71", "fbcdn-sphotos-a-a.akamaihd.net");
    ServerNameHandshake(cap, 52012, "192.0.2.71", "a1.akamaihd.net");
  });
}
