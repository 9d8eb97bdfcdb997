// Crafted captures of the applejuice golden test: the peer handshake on
// its port and another, a near miss, the network's site, and a front
// end's information request answered by a core; a later connection from
// another front end (another worker) to that core's port is then named.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.80.0.2");
const pb::Address kOtherClient = pb::Ip("10.80.0.67");
const pb::Address kPeer = pb::Ip("203.0.113.130");
const pb::Address kCore = pb::Ip("198.51.100.131");

void Tcp(pb::Capture& cap, const pb::Address& client, uint16_t port, const pb::Address& server,
         uint16_t server_port, const std::string& request, const std::string& answer) {
  pb::TcpConversation(cap, {client, port}, {server, server_port})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(answer))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "applejuice", [](pb::Capture& cap) {
    Tcp(cap, kClient, 50001, kPeer, 9022, "ajprot\r\n", "ajprot\r\n");
    Tcp(cap, kClient, 50002, kPeer, 5555, "ajprot\r\nHELLO", "ok");
    Tcp(cap, kClient, 50003, kPeer, 5556, "ajprot\n", "ok");
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Tcp(cap, kClient, 50010, kPeer, 80, "GET / HTTP/1.1\r\nHost: www.applejuicenet.de\r\n\r\n", ok);
    const std::string xml = "<?xml version=\"1.0\"?>\n<applejuice><generalinformation/></applejuice>";
    Tcp(cap, kClient, 50020, kCore, 9851, "GET /xml/information.xml?password=0 HTTP/1.1\r\nHost: core\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n\r\n" +
            xml);
    pb::FillWorkerQueue(cap, {kClient, 9001}, {kCore, 9001});
    pb::FillWorkerQueue(cap, {kOtherClient, 9002}, {kCore, 9002}, 10);
    cap.Advance(1000000);
    Tcp(cap, kOtherClient, 50100, kCore, 9851, "opaque", "opaque");
    Tcp(cap, kOtherClient, 50101, kCore, 9852, "opaque", "opaque");
  });
}
