// Crafted captures of the instagram golden test: an image and a video
// from the service's delivery hosts (its "ak." hosts and its delivery
// domain), another or too short a type from them, a host that only begins
// like one, the site, the app's User-Agent elsewhere, and a TLS handshake to
// the service.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;

void Exchange(pb::Capture& cap, uint16_t port, const std::string& request, const std::string& type) {
  const std::string body = "0123456789";
  pb::TcpConversation(cap, {pb::Ip("10.22.0.2"), port}, {pb::Ip("203.0.113.40"), 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body))
      .ClientAcks()
      .Close();
}

std::string Get(const std::string& uri, const std::string& host, const std::string& extra = "") {
  return "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "instagram", [](pb::Capture& cap) {
    Exchange(cap, 50001, Get("/v/t51.2885-15/1.jpg", "scontent-lhr8-1.cdninstagram.com"), "image/jpeg");
    Exchange(cap, 50002, Get("/v/t50.2886-16/2.mp4", "scontent-cdg4-2.cdninstagram.com"), "video/mp4");
    Exchange(cap, 50007, Get("/hphotos-ak-xaf1/3.jpg", "photos-e.ak.instagram.com"), "image/jpeg");
    // A type of five bytes and a response without any type add nothing.
    Exchange(cap, 50008, Get("/4.jpg", "photos-f.ak.instagram.com"), "image");
    // A host that only begins like a delivery host is not one.
    Exchange(cap, 50009, Get("/5.jpg", "photos-g.ak.instagram.com.example.net"), "image/jpeg");
    Exchange(cap, 50003, Get("/crossdomain.xml", "scontent.cdninstagram.com"), "text/xml");
    Exchange(cap, 50004, Get("/", "www.instagram.com"), "image/png");
    Exchange(cap, 50005, Get("/api/v1/feed", "api.example.net", "User-Agent: Instagram 10.3.2 Android (23/6.0)\r\n"),
             "application/json");
    Exchange(cap, 50006, Get("/", "www.example.net"), "image/png");
    zorv::tls::test::ServerNameHandshake(cap, 50010, "203.0.113.41", "i.instagram.com");
  });
}
