// Crafted capture of the adobe golden test (run with four workers): the
// company's web site, a download request from its download site's page, an
// acquired brand's host, a TLS hello of its sign-in service, and DNS
// answers under the conferencing domain: a media server's name, whose
// first address then names the asking client's RTMP stream on another
// worker, and a meeting room's name, which teaches nothing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;
using dnswire::V4;

const pb::Address kClient = pb::Ip("10.106.0.2");
const pb::Address kOtherClient = pb::Ip("10.106.0.3");
const pb::Address kWeb = pb::Ip("198.51.100.106");
const pb::Address kResolver = pb::Ip("192.0.2.53");

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {kWeb, 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

void Adobe(pb::Capture& cap) {
  Get(cap, 50001, "Host: www.adobe.com\r\n");
  Get(cap, 50002, "Host: 198.51.100.106\r\nReferer: http://get.adobe.com/reader/\r\n");
  Get(cap, 50003, "Host: use.typekit.net\r\n");
  Get(cap, 50004, "Host: adobe.com.example.net\r\n");  // not the company's
  t::CaptureTlsHandshake(cap, {kClient, 50005}, {kWeb, 443}, "ims-na1.adobelogin.com");

  capturetest::DnsAnswer(cap, {kClient, 53001}, kResolver, 0x0801, "fms12.adobeconnect.com",
                         {V4(203, 0, 113, 106), V4(203, 0, 113, 107), V4(203, 0, 113, 108)});
  capturetest::DnsAnswer(cap, {kClient, 53002}, kResolver, 0x0802, "meet123.adobeconnect.com",
                         {V4(203, 0, 113, 109)});
  capturetest::WorkerFiller(cap, {kClient, 40000}, {kResolver, 9999});
  cap.Advance(1000000);
  // Of four workers, the stream's address pair hashes to another than the
  // answer's: the pair reaches it only through the replicated event.
  capturetest::RtmpStream(cap, {kClient, 50100}, pb::Ip("203.0.113.106"));       // RTMP ADOBE
  capturetest::RtmpStream(cap, {kOtherClient, 50101}, pb::Ip("203.0.113.106"));  // another client
  capturetest::RtmpStream(cap, {kClient, 50102}, pb::Ip("203.0.113.109"));       // a meeting room: not learnt
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "adobe", Adobe); }
