// Crafted capture of the evernote golden test: the service's web host, a
// client's User-Agent on another host, the Chinese edition's application
// host, a TLS hello for the service, and a look-alike host.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.43.0.2");
const pb::Address kServer = pb::Ip("198.51.100.43");

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  capturetest::HttpRequest(cap, {kClient, port}, {kServer, 80}, "GET / HTTP/1.1\r\n" + headers + "\r\n");
}

void Evernote(pb::Capture& cap) {
  Get(cap, 50001, "Host: www.evernote.com\r\n");
  Get(cap, 50002, "Host: 198.51.100.43\r\nUser-Agent: Evernote/10.58.8 (Windows)\r\n");
  Get(cap, 50003, "Host: app.yinxiang.com\r\n");
  Get(cap, 50004, "Host: evernote.com.example.net\r\n");  // not the service
  t::CaptureTlsHandshake(cap, {kClient, 50005}, {kServer, 443}, "www.evernote.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "evernote", Evernote); }
