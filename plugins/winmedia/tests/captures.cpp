// Crafted capture of the winmedia golden test: the player's HTTP requests
// (by User-Agent, by the guide's host), a download answered with a media
// Content-Type, the runtime's application package and installer, a plain
// request carrying the player's RTSP User-Agent, and RTSP sessions of the
// player and of another client.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("198.51.100.30");

void Get(pb::Capture& cap, uint16_t client_port, const std::string& uri, const std::string& headers,
         const std::string& type = "text/html") {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, 80})
      .Handshake()
      .ClientSends(pb::Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: 4\r\n\r\nabcd"))
      .Close();
}

void Rtsp(pb::Capture& cap, uint16_t client_port, const std::string& agent) {
  const std::string uri = "rtsp://198.51.100.30/live/news.wmv";
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, 554})
      .Handshake()
      .ClientSends(pb::Text("OPTIONS " + uri + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: " + agent + "\r\n\r\n"))
      .ServerSends(pb::Text("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n"))
      .Close();
}

void Player(pb::Capture& cap) {
  Get(cap, 50001, "/live/news.asf", "Host: media.example.net\r\nUser-Agent: NSPlayer/12.00.19041.1466\r\n",
      "video/x-ms-asf");
  Get(cap, 50002, "/music/guide", "Host: services.windowsmedia.com\r\n");
  Get(cap, 50003, "/clip.wma", "Host: media.example.net\r\n", "audio/x-ms-wma");
  Get(cap, 50004, "/app/player.xap", "Host: www.example.org\r\n", "application/x-silverlight-app");
  Get(cap, 50005, "/getsilverlight/Silverlight.exe", "Host: www.example.org\r\n", "application/octet-stream");
  Get(cap, 50006, "/index.html", "Host: www.example.org\r\nUser-Agent: WMPlayer/12.0.19041.1466\r\n");
  Rtsp(cap, 50007, "WMPlayer/12.0.19041.1466 guid/3300AD50-2C39-46C0-AE0A-39E48EB3C8A0");
  Rtsp(cap, 50008, "LibVLC/3.0.18 (LIVE555 Streaming Media v2016.11.28)");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "winmedia", Player); }
