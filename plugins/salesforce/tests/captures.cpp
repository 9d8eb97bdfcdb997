// Crafted capture of the salesforce golden test: the service and its
// platform by HTTP Host and by TLS server name.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;

void Salesforce(pb::Capture& cap) {
  capturetest::HttpRequest(cap, {pb::Ip("10.7.2.2"), 50201}, {pb::Ip("198.51.100.91"), 80},
                           "GET / HTTP/1.1\r\nHost: login.salesforce.com\r\nAccept: */*\r\n\r\n");
  zorv::tls::test::ServerNameHandshake(cap, 50202, "198.51.100.91", "acme.my.salesforce.com");
  zorv::tls::test::ServerNameHandshake(cap, 50203, "198.51.100.92", "acme.lightning.force.com");
  zorv::tls::test::ServerNameHandshake(cap, 50204, "198.51.100.92", "force.com");
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "salesforce", Salesforce); }
