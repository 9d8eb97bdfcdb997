// Crafted capture of the amazon golden test (run with four workers): a
// storefront page and a TLS hello, its image server, a web-services
// request from a site's page (credited to the site), the video service's
// web site, a request from a video page, the download client, and a DNS
// answer for the video service's streaming host whose first address then
// names the asking client's RTMP stream on another worker; another
// client's stream to the same server and a look-alike host stay as they
// are.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/learnt_server_captures.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;
using dnswire::V4;

const pb::Address kClient = pb::Ip("10.140.0.2");
const pb::Address kOtherClient = pb::Ip("10.140.0.3");
const pb::Address kWeb = pb::Ip("198.51.100.140");
const pb::Address kResolver = pb::Ip("192.0.2.53");
const pb::Address kStreamer = pb::Ip("203.0.113.140");

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {kWeb, 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

void Amazon(pb::Capture& cap) {
  Get(cap, 50001, "Host: www.amazon.com\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50002}, {kWeb, 443}, "www.amazon.co.uk");
  Get(cap, 50003, "Host: ecx.images-amazon.com\r\n");
  // Web services embedded in a site's page: the site's name too.
  Get(cap, 50004, "Host: s3.amazonaws.com\r\nReferer: http://www.bbc.co.uk/news\r\n");
  t::CaptureTlsHandshake(cap, {kClient, 50005}, {kWeb, 443}, "s3-external-2.amazonaws.com");
  t::CaptureTlsHandshake(cap, {kClient, 50006}, {kWeb, 443}, "www.primevideo.com");
  Get(cap, 50007, "Host: 198.51.100.140\r\nReferer: http://www.amazon.com/Instant-Video/b?node=2858778011\r\n");
  Get(cap, 50008, "Host: 198.51.100.140\r\nUser-Agent: LLNWDOWNLOAD/2.0\r\n");
  Get(cap, 50009, "Host: amazon.com.example.net\r\n");  // not the store

  // The streaming host's answer teaches its first address for the asking
  // client; the filler makes the reader wait for the answer's worker.
  capturetest::DnsAnswer(cap, {kClient, 53001}, kResolver, 0x7701, "avodmp4s3ww-a.akamaihd.net",
                         {V4(203, 0, 113, 140), V4(203, 0, 113, 141)});
  capturetest::WorkerFiller(cap, {kClient, 40000}, {kResolver, 9999});
  cap.Advance(1000000);
  // Of four workers, the stream's address pair hashes to another than the
  // answer's: the pair reaches it only through the replicated event.
  capturetest::RtmpStream(cap, {kClient, 50100}, kStreamer);       // RTMP AMAZONIV
  capturetest::RtmpStream(cap, {kOtherClient, 50101}, kStreamer);  // another client: not learnt
  capturetest::RtmpStream(cap, {kClient, 50102}, pb::Ip("203.0.113.141"));  // the second address: not learnt
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "amazon", Amazon); }
