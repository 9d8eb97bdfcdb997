// Crafted captures of the youku golden test: requests named by host,
// client and upload rules, client messages on TCP and UDP ports of no
// other protocol, and an HLS playlist request whose session identifier
// names the session's segment requests to another host, on another
// connection and worker.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.9.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.70");
const pb::Address kCdn = pb::Ip("198.51.100.71");
const pb::Address kPeer = pb::Ip("198.51.100.72");

void Request(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request) {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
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

std::string Message(uint16_t w, size_t n, uint32_t length) {
  std::string m = "KU";
  m += static_cast<char>(w >> 8);
  m += static_cast<char>(w & 0xff);
  for (int i = 3; i >= 0; --i) m += static_cast<char>((length >> (8 * i)) & 0xff);
  m.resize(n, 'z');
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "youku", [](pb::Capture& cap) {
    Request(cap, 50001, kWeb, "GET / HTTP/1.1\r\nHost: www.youku.com\r\n\r\n");
    Request(cap, 50002, kWeb, "GET /a HTTP/1.1\r\nHost: api.example.net\r\nUser-Agent: Youku/6.5 (iPhone)\r\n\r\n");
    Request(cap, 50003, kWeb, "GET /a HTTP/1.1\r\nHost: api.example.net\r\nX-Umeng-Sdk: Android/Other\r\n\r\n");
    // Client messages: kind 3 with its length, kind 5 (no).
    pb::UdpExchange(cap, {kClient, 6001}, {kPeer, 16001}).ClientSends(pb::Text(Message(3, 24, 24)));
    pb::UdpExchange(cap, {kClient, 6002}, {kPeer, 16002}).ClientSends(pb::Text(Message(5, 24, 24)));
    pb::TcpConversation(cap, {kClient, 50010}, {kPeer, 16003})
        .Handshake()
        .ClientSends(pb::Text(Message(1, 16, 0)))
        .Close();

    // The playlist request on the video-page host teaches its session.
    Request(cap, 50020, kWeb,
            "GET /player/getM3U8/vid/1/type/mp4/video.m3u8 HTTP/1.1\r\nHost: v.youku.com\r\n"
            "X-Playback-Session-Id: 3F2504E0-4F89-11D3-9A0C-0305E82C3301\r\n\r\n");
    // Identifiers of any text but '*': base64, blanks, 200 characters.
    const std::string ids[] = {"Zm9vYmFy+/ab==", "sess id with blanks", std::string(200, 'L')};
    uint16_t port = 50030;
    for (const std::string& id : ids)
      Request(cap, port++, kWeb,
              "GET /a/video.m3u8 HTTP/1.1\r\nHost: v.youku.com\r\nX-Playback-Session-Id: " + id + "\r\n\r\n");
    Filler(cap, {kClient, 9001}, {kWeb, 9001}, 4700);
    Filler(cap, {kClient, 9002}, {kCdn, 9002}, 10);
    cap.Advance(1000000);
    Request(cap, 50021, kCdn,
            "GET /seg/1.ts HTTP/1.1\r\nHost: 198.51.100.71\r\n"
            "X-Playback-Session-Id: 3F2504E0-4F89-11D3-9A0C-0305E82C3301\r\n\r\n");
    Request(cap, 50022, kCdn,
            "GET /seg/1.ts HTTP/1.1\r\nHost: 198.51.100.71\r\n"
            "X-Playback-Session-Id: 3F2504E0-4F89-11D3-9A0C-0305E82C3302\r\n\r\n");
    for (const std::string& id : ids)
      Request(cap, port++, kCdn,
              "GET /seg/2.ts HTTP/1.1\r\nHost: 198.51.100.71\r\nX-Playback-Session-Id: " + id + "\r\n\r\n");
  });
}
