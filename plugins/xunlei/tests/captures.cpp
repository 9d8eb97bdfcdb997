// Crafted captures of the xunlei plug-in's golden tests, read with two
// worker threads: a client that receives an encrypted URL list on one
// worker and downloads a listed file from a server handled by the other,
// a list whose body is not whole cipher blocks, which teaches nothing, and
// a list of 66 short URLs in one segment, which teaches its last as well
// as its first.
#include <string>
#include <vector>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"
#include "tests/xunlei_wire.h"

namespace {

pktbuild::Bytes Wire(const std::string& s) { return pktbuild::Bytes(s.begin(), s.end()); }

std::string Get(const std::string& uri, const std::string& host) {
  return "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Mozilla/4.0\r\n\r\n";
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nDATA";

// One request answered with four bytes.
void Fetch(pktbuild::Capture& cap, const pktbuild::Endpoint& from, const pktbuild::Endpoint& to,
           const std::string& request) {
  pktbuild::TcpConversation(cap, from, to)
      .Handshake()
      .ClientSends(pktbuild::Text(request))
      .ServerSends(pktbuild::Text(kOk))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "xunlei", [](pb::Capture& cap) {
    // These pairs hash to the first worker of two, the others to the second.
    const pb::Address client = pb::Ip("10.60.0.5");
    const pb::Address other_client = pb::Ip("10.60.0.6");
    const pb::Address hub = pb::Ip("203.0.113.10");      // worker 2 with the client
    const pb::Address mirror = pb::Ip("198.51.100.20");  // worker 1 with either client
    // The hub's type-60 message lists two downloads.
    pb::TcpConversation(cap, {client, 50100}, {hub, 3076})
        .Handshake()
        .ClientSends(Wire(xunlei_wire::UrlListMessage(
            {"http://dl.example.net/pub/movie-setup.exe", "http://dl.example.net/pub/readme.txt"})))
        .ServerSends(Wire(xunlei_wire::Framed(1, "ok")))
        .Close();
    // A list whose body is not whole 16-byte blocks (its last 11 cipher
    // bytes cut): named, but with only the message buffered nothing is
    // decrypted, not even the first URL that lies in its whole blocks.
    pb::TcpConversation(cap, {client, 50108}, {hub, 3077})
        .Handshake()
        .ClientSends(Wire(xunlei_wire::UrlListMessage({"http://a.example/cut.iso", "http://b.example/second.bin"},
                                                      "k3y!", 11)))
        .Close();
    std::vector<std::string> short_urls;
    for (int i = 101; i <= 166; ++i) short_urls.push_back("http://x.e/a" + std::to_string(i));
    pb::TcpConversation(cap, {client, 50110}, {hub, 3078})
        .Handshake()
        .ClientSends(Wire(xunlei_wire::UrlListMessage(short_urls)))
        .Close();
    pb::FillWorkerQueue(cap, {client, 9001}, {hub, 9001});
    pb::FillWorkerQueue(cap, {client, 9002}, {mirror, 9002}, pb::kLaterWorkerFiller);
    // The client fetches a listed file from another server: XUNLEI on the
    // other worker; the second client's same request is plain HTTP.
    Fetch(cap, {client, 50101}, {mirror, 80}, Get("/mirror/7/movie-setup.exe", "198.51.100.20"));
    Fetch(cap, {other_client, 50200}, {mirror, 80}, Get("/mirror/7/movie-setup.exe", "198.51.100.20"));
    Fetch(cap, {client, 50109}, {mirror, 80}, Get("/mirror/7/cut.iso", "198.51.100.20"));
    Fetch(cap, {client, 50111}, {mirror, 80}, Get("/dl/a101", "198.51.100.20"));
    Fetch(cap, {client, 50112}, {mirror, 80}, Get("/dl/a166", "198.51.100.20"));
    // A file that was not listed.
    Fetch(cap, {client, 50102}, {mirror, 80}, Get("/mirror/7/other-setup.exe", "198.51.100.20"));
    // A POST to "/" whose body is a URL list.
    const std::string body =
        xunlei_wire::UrlListMessage({"http://video.example.org/ep/episode02.flv"}, "\x07\x10\x22\x31");
    Fetch(cap, {client, 50103}, {pb::Ip("192.0.2.80"), 80},
          "POST / HTTP/1.1\r\nHost: 192.0.2.80\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    Fetch(cap, {client, 50104}, {mirror, 80}, Get("/ep/episode02.flv", "198.51.100.20"));
    // A list too long for one segment: the POST is named, but a body never
    // buffered whole teaches nothing.
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("http://video.example.org/ep/part" + std::to_string(i) + ".dat");
    const std::string long_body = xunlei_wire::UrlListMessage(many);
    Fetch(cap, {client, 50106}, {pb::Ip("192.0.2.80"), 80},
          "POST / HTTP/1.1\r\nHost: 192.0.2.80\r\nContent-Length: " + std::to_string(long_body.size()) + "\r\n\r\n" +
              long_body);
    Fetch(cap, {client, 50107}, {mirror, 80}, Get("/ep/part7.dat", "198.51.100.20"));
    // The framing on an unusual port, and a leading word the client does
    // not use.
    pb::TcpConversation(cap, {pb::Ip("10.60.0.7"), 50300}, {pb::Ip("203.0.113.11"), 8000})
        .Handshake()
        .ClientSends(Wire(xunlei_wire::Framed(2012, std::string(20, '\x01'))))
        .Close();
    pb::TcpConversation(cap, {pb::Ip("10.60.0.7"), 50301}, {pb::Ip("203.0.113.11"), 8001})
        .Handshake()
        .ClientSends(Wire(xunlei_wire::Framed(3, std::string(20, '\x01'))))
        .Close();
    // The service's site.
    Fetch(cap, {pb::Ip("10.60.0.8"), 50400}, {pb::Ip("203.0.113.12"), 80}, Get("/", "www.xunlei.com"));
    // Five minutes later the learnt rules have gone.
    cap.Advance(400ull * 1000 * 1000);
    Fetch(cap, {client, 50105}, {mirror, 80}, Get("/mirror/8/movie-setup.exe", "198.51.100.20"));
  });
}
