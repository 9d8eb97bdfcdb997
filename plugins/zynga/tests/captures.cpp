// Crafted capture of the zynga golden test: requests to the publisher's
// hosts from canvas pages of the social network, a request of the
// network's own canvas host for a registered game, a game's own domain, a
// content host, a TLS hello, and a request from elsewhere.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kPlayer = pb::Ip("10.102.0.2");
const pb::Address kZynga = pb::Ip("198.51.100.102");
const pb::Address kFacebook = pb::Ip("31.13.0.102");

void Get(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& uri,
         const std::string& headers) {
  capturetest::HttpRequest(cap, {kPlayer, port}, {server, 80}, "GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n");
}

void Zynga(pb::Capture& cap) {
  Get(cap, 50001, kZynga, "/flash/farm.swf",
      "Host: fb-client-0.farmville.zynga.com\r\nReferer: http://apps.facebook.com/onthefarm/\r\n");
  Get(cap, 50002, kZynga, "/poker/table",
      "Host: poker.zynga.com\r\nReferer: http://apps.facebook.com/texas_holdem/?ref=bookmarks\r\n");
  Get(cap, 50003, kZynga, "/", "Host: www.zynga.com\r\nReferer: http://apps.facebook.com/wordswith\r\n");
  Get(cap, 50004, kZynga, "/", "Host: www.zynga.com\r\n");
  // The network's canvas page of a registered game.
  Get(cap, 50005, kFacebook, "/inthemafia/", "Host: apps.facebook.com\r\n");
  Get(cap, 50006, kZynga, "/", "Host: www.farmville.com\r\n");
  Get(cap, 50007, kZynga, "/assets/a.png", "Host: zynga1-a.akamaihd.net\r\n");
  t::CaptureTlsHandshake(cap, {kPlayer, 50008}, {kZynga, 443}, "zynga.com");
  Get(cap, 50009, kZynga, "/", "Host: zynga.com.example.org\r\n");  // not the publisher's
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "zynga", Zynga); }
