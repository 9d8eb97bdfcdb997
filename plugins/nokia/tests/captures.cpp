// Crafted captures of the nokia golden test: each service by a host, an
// agent or a TLS name; the music client's header with a phone's browser
// agent, and with an agent that names the maker only in its first token.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/http_get.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kServer = pb::Ip("198.51.100.8");

void Nokia(pb::Capture& cap) {
  pb::HttpGet(cap, {kClient, 52001}, {kServer, 80}, "/", "Host: www.nokia.com\r\n");
  pb::HttpGet(cap, {kClient, 52002}, {kServer, 80}, "/content/1", "Host: store.ovi.com\r\n");
  pb::HttpGet(cap, {kClient, 52003}, {kServer, 80}, "/tile/1/2/3",
              "Host: 198.51.100.8\r\nUser-Agent: smart2go 3.4\r\n");
  pb::HttpGet(cap, {kClient, 52004}, {kServer, 80}, "/tracks", "Host: api.mixradio.com\r\n");
  pb::HttpGet(cap, {kClient, 52005}, {kServer, 80}, "/radio",
              "Host: 198.51.100.8\r\nUser-Agent: Mozilla/5.0 (Series40; Nokia311/03.81)\r\n"
              "X-Nokia-iRAPP-Accept: application/json\r\n");
  pb::HttpGet(cap, {kClient, 52006}, {kServer, 80}, "/radio",
              "Host: 198.51.100.8\r\nUser-Agent: Nokia311/03.81\r\nX-Nokia-iRAPP-Accept: application/json\r\n");
  zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 52007}, {kServer, 443}, "sync.ovi.com");
  zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 52008}, {kServer, 443}, "imap.mail.ovi.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "nokia", Nokia); }
