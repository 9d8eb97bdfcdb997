// Crafted captures of the pps golden test: datagrams of several forms on
// unassigned ports and near misses, one to a multicast group, the client
// and web rules, a page of the video site whose Referer names the next
// request to another host, and the redirect host's answer whose address
// literal names a later request on another connection.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kPeer = pb::Ip("198.51.100.30");
const pb::Address kWeb = pb::Ip("203.0.113.50");
const pb::Address kRedirector = pb::Ip("203.0.113.51");
const pb::Address kMedia = pb::Ip("198.51.100.7");

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d(n, '\x07');
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}

void Request(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request,
             const std::string& reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(reply))
      .Close();
}

// One-byte datagrams on one flow.  4700 of them after a learning exchange
// are more batches of frames than the learning worker may have queued
// (16 of 256 frames) plus two, so the capture is read on to the later
// connection only once that worker has finished the batch that learnt;
// a few on the later connection's own pair let its worker take in the
// learnt rule before the decisive packet.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

// Pages of the video site and, right after each, requests to other hosts
// whose Referer names the page: each on an address pair of its own, so on
// other workers when there are several (ppsthreads).
void RefererElsewhere(pb::Capture& cap) {
  for (int page = 1; page <= 3; ++page) {
    const std::string path = "/play/" + std::to_string(page) + ".html";
    Request(cap, static_cast<uint16_t>(51000 + page * 10), kWeb,
            "GET " + path + " HTTP/1.1\r\nHost: www.pps.tv\r\n\r\n");
    for (int n = 1; n <= 3; ++n) {
      const std::string host = "198.51.100." + std::to_string(60 + page * 3 + n);
      Request(cap, static_cast<uint16_t>(51000 + page * 10 + n), pb::Ip(host.c_str()),
              "GET /ad" + std::to_string(n) + ".js HTTP/1.1\r\nHost: ads" + std::to_string(n) +
                  ".example.net\r\nReferer: http://www.pps.tv" + path + "\r\n\r\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = pb::WriteCaptureFile(argc, argv, "ppsthreads", RefererElsewhere)) return failed;
  return pb::WriteCaptureFile(argc, argv, "pps", [](pb::Capture& cap) {
    // Forms B, D, E and G; a datagram like B with the wrong length; form B
    // sent to a multicast group.
    pb::UdpExchange(cap, {kClient, 7001}, {kPeer, 17001}).ClientSends(pb::Text(Bytes(40, {{0, 40}, {1, 0x80}})));
    pb::UdpExchange(cap, {kClient, 7002}, {kPeer, 17002})
        .ClientSends(pb::Text(Bytes(80, {{0, 0x50}, {1, 0}, {2, 'U'}, {3, 'r'}, {4, 'q'}})));
    pb::UdpExchange(cap, {kClient, 7003}, {kPeer, 17003})
        .ClientSends(pb::Text(std::string(100, 'x') + std::string("PPStream\0\0", 10)));
    pb::UdpExchange(cap, {kClient, 7004}, {kPeer, 17004})
        .ClientSends(pb::Text(Bytes(33, {{0, 0x21}, {1, 0}, {2, 'D'}, {4, 0x17}, {13, 0}, {14, 0}, {15, 1}, {16, 0}})));
    pb::UdpExchange(cap, {kClient, 7005}, {kPeer, 17005}).ClientSends(pb::Text(Bytes(40, {{0, 41}, {1, 0x80}})));
    pb::UdpExchange(cap, {kClient, 7006}, {pb::Ip("239.1.2.3"), 17006})
        .ClientSends(pb::Text(Bytes(40, {{0, 40}, {1, 0x80}})));

    // The client's User-Agent, an image host, the update host with and
    // without its marker.
    Request(cap, 50001, kWeb, "GET /a HTTP/1.1\r\nHost: www.example.net\r\nUser-Agent: PPStream/2.7\r\n\r\n");
    Request(cap, 50002, kWeb, "GET /i.jpg HTTP/1.1\r\nHost: img1.ppsimg.com\r\n\r\n");
    Request(cap, 50003, kWeb, "GET /ppstream/ver.xml HTTP/1.1\r\nHost: update.ppstream.cn\r\n\r\n");
    Request(cap, 50004, kWeb, "GET /ver.xml HTTP/1.1\r\nHost: update.ppstream.cn\r\n\r\n");

    // The video site: its page teaches the Referer of the client's next
    // request to another host.
    Request(cap, 50010, kWeb, "GET /play/1.html HTTP/1.1\r\nHost: www.pps.tv\r\n\r\n");
    cap.Advance(1000000);
    Request(cap, 50011, kWeb, "GET /ad.js HTTP/1.1\r\nHost: ads.example.net\r\nReferer: http://www.pps.tv/play/1.html\r\n\r\n");

    // The redirect host sends the client to an address literal: a later
    // request to that Host is PPS; one to another literal is not, nor one
    // after a redirect whose target carries a port.
    Request(cap, 50020, kRedirector, "GET /v/1 HTTP/1.1\r\nHost: vurl.pps.tv\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: http://198.51.100.7/vurl.pps.tv/1.flv\r\nContent-Length: 0\r\n\r\n");
    Request(cap, 50021, kRedirector, "GET /v/2 HTTP/1.1\r\nHost: vurl.pps.tv\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: http://198.51.100.8:8080/vurl.pps.tv/2.flv\r\nContent-Length: 0\r\n\r\n");
    Filler(cap, {kClient, 9001}, {kRedirector, 9001}, 4700);
    Filler(cap, {kClient, 9002}, {kMedia, 9002}, 10);
    cap.Advance(1000000);
    Request(cap, 50022, kMedia, "GET /video/1 HTTP/1.1\r\nHost: 198.51.100.7\r\n\r\n");
    Request(cap, 50023, pb::Ip("198.51.100.8"), "GET /video/2 HTTP/1.1\r\nHost: 198.51.100.8\r\n\r\n");
  });
}
