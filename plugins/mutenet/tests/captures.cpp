// Crafted captures of the mutenet golden test: a connection that opens
// with the key line, one in lower case; the service site's plain-text URL
// list, whose hosts are then named on later requests from another client
// (another worker) while a sub-domain of one and an unlisted host are not;
// a longer list, all of it in the answer's first segment, teaches its
// last hosts as well as its first.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.70.0.2");
const pb::Address kOtherClient = pb::Ip("10.70.0.88");
const pb::Address kSite = pb::Ip("203.0.113.120");
const pb::Address kCache = pb::Ip("198.51.100.121");

void Get(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
         const std::string& host, const std::string& answer) {
  pb::TcpConversation(cap, {client, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /list.txt HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text(answer))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "mutenet", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {pb::Ip("203.0.113.122"), 4900})
        .Handshake()
        .ClientSends(pb::Text("PublicKey: 9F3AC0DE\n"))
        .ServerSends(pb::Text("PublicKey: 00AA11BB\n"))
        .Close();
    pb::TcpConversation(cap, {kClient, 50002}, {pb::Ip("203.0.113.122"), 4900})
        .Handshake()
        .ClientSends(pb::Text("publickey: 9F3AC0DE\n"))
        .Close();
    const std::string list = "http://cache1.example.net/mute/\nhttp://cache2.example.org/\n";
    Get(cap, kClient, 50010, kSite, "mute-net.sourceforge.net",
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(list.size()) +
            "\r\n\r\n" + list);
    std::string long_list;
    for (int i = 1; i <= 66; ++i) long_list += "http://h" + std::to_string(100 + i) + ".example/\n";
    Get(cap, kClient, 50011, kSite, "mute-net.sourceforge.net",
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(long_list.size()) +
            "\r\n\r\n" + long_list);
    pb::FillWorkerQueue(cap, {kClient, 9001}, {kSite, 9001});
    pb::FillWorkerQueue(cap, {kOtherClient, 9002}, {kCache, 9002}, 10);
    cap.Advance(1000000);
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Get(cap, kOtherClient, 50100, kCache, "cache1.example.net", ok);
    Get(cap, kOtherClient, 50101, kCache, "cache2.example.org", ok);
    Get(cap, kOtherClient, 50102, kCache, "www.cache2.example.org", ok);
    Get(cap, kOtherClient, 50103, kCache, "cache3.example.org", ok);
    Get(cap, kOtherClient, 50104, kCache, "h101.example", ok);
    Get(cap, kOtherClient, 50105, kCache, "h166.example", ok);
  });
}
