// Crafted capture of the dropbox golden test: a client's LAN sync
// announcement broadcast to its subnet and to everyone on UDP 17500, a
// datagram on that port that is not one, the web host and a TLS hello.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("192.168.42.7");
const std::string kAnnouncement =
    "{\"host_int\": 270955413917489, \"version\": [2, 0], \"displayname\": \"\", \"port\": 17500, "
    "\"namespaces\": [1187453, 4012789]}";

void Dropbox(pb::Capture& cap) {
  pb::UdpExchange(cap, {kClient, 17500}, {pb::Ip("192.168.42.255"), 17500}).ClientSends(pb::Text(kAnnouncement));
  pb::UdpExchange(cap, {kClient, 17500}, {pb::Ip("255.255.255.255"), 17500}).ClientSends(pb::Text(kAnnouncement));
  // Another first key: not an announcement.
  pb::UdpExchange(cap, {pb::Ip("192.168.42.8"), 17500}, {pb::Ip("192.168.42.255"), 17500})
      .ClientSends(pb::Text("{\"version\": [2, 0], \"host_int\": 1}"));
  capturetest::HttpRequest(cap, {kClient, 50001}, {pb::Ip("198.51.100.42"), 80},
                           "GET / HTTP/1.1\r\nHost: www.dropbox.com\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50002}, {pb::Ip("198.51.100.42"), 443}, "client.dropbox.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "dropbox", Dropbox); }
