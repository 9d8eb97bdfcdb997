// Crafted captures of the rtmp golden tests.  rtmp: handshakes and connect
// commands on 1935 and on 8080 (the command sent with C2), a swfUrl across
// the first chunk boundary, rules of other plug-ins that the connect
// command reaches (flash's Script; the Referers of youtube, niconico,
// kugou, ebuddy and paltalk, and a kugou page whose Referer only the HTTP
// store knows), a first command that is not connect, a stream that is not
// RTMP, and RTMPT by its Content-Type.  rtmppairs: a host pair registered
// by the test plug-in, used, renewed by its own late look-up and dropped by
// another pair's.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/rtmp_wire.h"

namespace {

namespace pb = pktbuild;
namespace rw = rtmpwire;

const pb::Address kClient = pb::Ip("10.9.0.2");
const pb::Address kOtherClient = pb::Ip("10.9.0.3");
const pb::Address kServer = pb::Ip("192.0.2.35");

const std::string kLongSwf =
    "http://static.example.net/players/flowplayer/commercial/3.2.18/releases/2014/flowplayer.commercial-3.2.18.swf?v=7";

pb::Bytes B(const std::string& s) { return pb::Text(s); }

// C0 C1, S0 S1 S2, C2, then what the client sends next.
void Session(pb::Capture& cap, const pb::Address& client, uint16_t client_port, uint16_t port,
             const std::string& command) {
  pb::TcpConversation(cap, {client, client_port}, {kServer, port})
      .Handshake()
      .ClientSends(B(rw::FirstFlight()))
      .ServerSends(B(rw::FirstFlight() + rw::Echo()))
      .ClientSends(B(rw::Echo()))
      .ClientSends(B(command))
      .ServerSends(B(std::string(200, '\x05')))
      .Close();
}

// C2 and the command in one piece.
void SessionWithCommandInC2(pb::Capture& cap, uint16_t client_port, uint16_t port, const std::string& command) {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, port})
      .Handshake()
      .ClientSends(B(rw::FirstFlight()))
      .ServerSends(B(rw::FirstFlight() + rw::Echo()))
      .ClientSends(B(rw::Echo() + command))
      .ServerSends(B(std::string(200, '\x05')))
      .Close();
}

void Rtmp(pb::Capture& cap) {
  // The plain session on 1935, its swfUrl across the chunk boundary.
  Session(cap, kClient, 50001, 1935, rw::Connect(kLongSwf, "http://www.example.org/live/channel.html"));
  // On 8080, C2 carrying the connect command.
  SessionWithCommandInC2(cap, 50002, 8080, rw::Connect("http://cdn.example.org/p.swf?x=1", ""));
  // Other plug-ins' rules: a player script, a page of the video service,
  // a live page of niconico.
  Session(cap, kClient, 50003, 1935, rw::Connect("http://www.example.com/player.swf", "http://www.example.com/"));
  Session(cap, kClient, 50004, 1935,
          rw::Connect("http://s.ytimg.com/yt/swf/watch.swf?x=1", "http://www.youtube.com/watch?v=dQw4w9WgXcQ"));
  Session(cap, kClient, 50005, 1935, rw::Connect("", "http://live.nicovideo.jp/watch/lv123456"));
  // Kugou's web player names its stream; a page of its main site, which
  // names HTTP requests only, does not.
  Session(cap, kClient, 50011, 1935, rw::Connect("", "http://web.kugou.com/play/2481.html"));
  Session(cap, kClient, 50012, 1935, rw::Connect("", "http://www.kugou.com/song/2481.html"));
  // The messengers' page rules: eBuddy's web messenger and Paltalk.
  Session(cap, kClient, 50009, 1935, rw::Connect("http://web.ebuddy.com/x.swf?v=1", "http://web.ebuddy.com/"));
  Session(cap, kClient, 50010, 1935, rw::Connect("p", "https://www.paltalk.com/chat/room"));
  // A first command that is not connect: RTMP without attributes.
  Session(cap, kClient, 50006, 1935, rw::Chunked(rw::CommandBody("createStream", {})));
  // A first byte that is no RTMP version.
  pb::TcpConversation(cap, {kClient, 50007}, {kServer, 1935})
      .Handshake()
      .ClientSends(B(rw::FirstFlight(0x05)))
      .ServerSends(B(rw::FirstFlight() + rw::Echo()))
      .Close();
  // RTMPT: the tunnel's Content-Type.
  pb::TcpConversation(cap, {kClient, 50008}, {kServer, 80})
      .Handshake()
      .ClientSends(B("POST /open/1 HTTP/1.1\r\nHost: 192.0.2.35\r\nContent-Type: application/x-fcs\r\n"
                     "Content-Length: 1\r\n\r\n\x03"))
      .ServerSends(B("HTTP/1.1 200 OK\r\nContent-Type: application/x-fcs\r\nContent-Length: 11\r\n\r\n1234567890\n"))
      .Close();
}

// The test plug-in registers (client, server) from its connection to port
// 19350; RTMP connections between the two are then its protocol while the
// pair is used at least once a minute; a look-up finds and renews its own
// pair before it drops the stale ones.
void Pairs(pb::Capture& cap) {
  const std::string connect = rw::Connect("http://cdn.example.org/p.swf?x=1", "http://www.example.org/");
  pb::TcpConversation(cap, {kClient, 51000}, {kServer, 19350}).Handshake().ClientSends(B("pair")).Close();
  cap.Advance(1000000);
  Session(cap, kClient, 51001, 1935, connect);    // 1 s: the pair's protocol
  cap.Advance(54000000);
  Session(cap, kClient, 51002, 1935, connect);    // 55 s: still, renewed
  cap.Advance(55000000);
  Session(cap, kClient, 51003, 1935, connect);    // 110 s: still, 55 s after the last use
  Session(cap, kOtherClient, 51004, 1935, connect);  // another client: RTMP
  cap.Advance(65000000);
  Session(cap, kClient, 51005, 1935, connect);    // 175 s: 65 s unused, its own look-up renews it
  cap.Advance(61000000);
  Session(cap, kOtherClient, 51006, 1935, connect);  // 236 s: this look-up drops the pair, 61 s unused
  Session(cap, kClient, 51007, 1935, connect);    // gone: RTMP
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = pb::WriteCaptureFile(argc, argv, "rtmp", Rtmp);
  return rc ? rc : pb::WriteCaptureFile(argc, argv, "rtmppairs", Pairs);
}
