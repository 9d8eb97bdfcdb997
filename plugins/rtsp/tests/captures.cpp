// Crafted captures of the rtsp plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

using namespace pktbuild;

namespace {

const char kClient[] = "10.2.0.5";
const char kServer[] = "192.0.2.54";

std::string Request(const std::string& method, const std::string& uri, int cseq, const std::string& headers = "") {
  return method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers + "\r\n";
}
std::string Reply(int cseq, const std::string& headers = "", const std::string& body = "") {
  std::string r = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
  if (!body.empty()) r += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

const std::string kSdp =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.54\r\ns=Camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// An RTP packet: version 2, payload type 96, the sequence number.
Bytes Rtp(uint16_t seq) {
  Bytes b = {0x80, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0x10, 0, 0x12, 0x34, 0x56,
             0x78};
  b.resize(b.size() + 160, 0x55);
  return b;
}

// DESCRIBE, SETUP with `transport`, PLAY on one connection.
void Session(Capture& cap, uint16_t client_port, uint16_t server_port, const std::string& offer,
             const std::string& transport, const Bytes& after_play = {}) {
  const std::string uri = "rtsp://192.0.2.54:" + std::to_string(server_port) + "/live";
  TcpConversation c(cap, {Ip(kClient), client_port}, {Ip(kServer), server_port});
  c.Handshake()
      .ClientSends(Text(Request("OPTIONS", uri, 1)))
      .ServerSends(Text(Reply(1, "Public: DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE\r\n")))
      .ClientSends(Text(Request("DESCRIBE", uri, 2, "Accept: application/sdp\r\n")))
      .ServerSends(Text(Reply(2, "Content-Base: " + uri + "/\r\n", kSdp)))
      .ClientSends(Text(Request("SETUP", uri + "/trackID=1", 3, "Transport: " + offer + "\r\n")))
      .ServerSends(Text(Reply(3, "Session: 12345678;timeout=60\r\nTransport: " + transport + "\r\n")))
      .ClientSends(Text(Request("PLAY", uri, 4, "Session: 12345678\r\nRange: npt=0.000-\r\n")))
      .ServerSends(Text(Reply(4, "Session: 12345678\r\nRTP-Info: url=" + uri + "/trackID=1;seq=1\r\n")));
  if (!after_play.empty()) c.ServerSends(after_play);
  c.ClientAcks().Close();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture cap;
  // Port 554, media over UDP: the client ports 4588-4589 the SETUP reply
  // grants carry RTP and RTCP from the server's ports.
  Session(cap, 41001, 554, "RTP/AVP;unicast;client_port=4588-4589",
          "RTP/AVP;unicast;client_port=4588-4589;server_port=6256-6257;ssrc=12345678");
  UdpExchange(cap, {Ip(kServer), 6256}, {Ip(kClient), 4588}).ClientSends(Rtp(1)).ClientSends(Rtp(2));
  UdpExchange(cap, {Ip(kServer), 6257}, {Ip(kClient), 4589})
      .ClientSends(Bytes{0x80, 0xC8, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0});
  // A port the reply did not grant stays unnamed.
  UdpExchange(cap, {Ip(kServer), 6256}, {Ip(kClient), 4590}).ClientSends(Rtp(1));

  // Port 8554 (the any-port rule), media over a TCP connection of its own
  // to the granted client port.
  Session(cap, 41002, 8554, "RTP/AVP/TCP;unicast;client_port=6970-6971",
          "RTP/AVP/TCP;unicast;client_port=6970-6971;server_port=6980-6981");
  {
    TcpConversation media(cap, {Ip(kServer), 6980}, {Ip(kClient), 6970});
    media.Handshake().ClientSends(Rtp(1)).ServerAcks().Close();
  }

  // A Transport value of any length (a long list of SSRCs and modes
  // before the client ports) teaches its ports too.
  std::string ssrcs;
  for (int i = 0; i < 120; ++i) ssrcs += "ssrc=" + std::to_string(10000000 + i) + ";";
  Session(cap, 41004, 554, "RTP/AVP;unicast;client_port=4600-4601",
          "RTP/AVP;unicast;" + ssrcs + "client_port=4600-4601;server_port=6258-6259");
  UdpExchange(cap, {Ip(kServer), 6258}, {Ip(kClient), 4600}).ClientSends(Rtp(1)).ClientSends(Rtp(2));

  // Media interleaved in the RTSP connection: nothing to learn, the frames
  // after PLAY end the parse and the connection stays RTSP.
  Bytes frame = {'$', 0, 0, 172};
  const Bytes rtp = Rtp(1);
  frame.insert(frame.end(), rtp.begin(), rtp.end());
  Session(cap, 41003, 554, "RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=0-1", frame);
  return cap.WritePcap(dir + "/rtsp.pcap") ? 0 : 1;
}
