// Crafted captures of the securitykiss golden test: the site by its host
// name and by its TLS name, a status page whose configuration lists two
// servers, and later OpenVPN sessions: to a listed server (on its listed
// transport), to one that is not listed, and to the listed one on another
// port.  With four workers the page (10.20.0.2, 203.0.113.40) is read by
// worker 0 and the sessions to the listed server by worker 1.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/openvpn_wire.h"
#include "pktbuild/tls_capture.h"

namespace {

namespace pb = pktbuild;
namespace ov = zorv::openvpn::test;

const pb::Address kClient = pb::Ip("10.20.0.2");
const pb::Address kOther = pb::Ip("10.20.0.3");
const pb::Address kSite = pb::Ip("203.0.113.40");
const pb::Address kListed = pb::Ip("198.51.100.41");
const pb::Address kUnlisted = pb::Ip("198.51.100.42");

pb::Bytes B(const std::string& s) { return pb::Bytes(s.begin(), s.end()); }

std::string StatusPage() {
  return "<!-- SecurityKISS OK -->\n<html><body><p>You are connected.</p>\n<!-- client -->\n"
         "<!-- client dev tun proto udp -->\n"
         "<!-- remote 198.51.100.41 5000 UDP -->\n"
         "<!-- remote 198.51.100.43 443 TCP -->\n"
         "<!-- resolv-retry infinite -->\n</body></html>\n";
}

// The client asks the site for its status page and gets `page`.
void FetchStatusPage(pb::Capture& cap, const std::string& page) {
  pb::TcpConversation(cap, {kClient, 50002}, {kSite, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /status.php HTTP/1.1\r\nHost: www.securitykiss.com\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html; charset=UTF-8\r\n"
                            "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page))
      .ClientAcks()
      .Close();
}

void OpenvpnUdp(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server) {
  pb::UdpExchange(cap, client, server)
      .ClientSends(B(ov::Opener(0x0102030405060708ull)))
      .ServerSends(B(ov::Answer(0x1112131415161718ull, 0x0102030405060708ull)))
      .ClientSends(B(ov::Data(std::string(80, '\x5c'))));
}

// See the kugou captures: more datagrams on a pair than a worker may have
// queued, so that the reader reaches what follows only after the worker
// of that pair has handled what came before.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

// The status page lists three servers and sessions to them follow at once,
// each on an address pair of its own (securitykissthreads, read with several
// workers: what the page teaches on one worker names the sessions on the
// others, with no filler to hold the reader back).
void SessionsRightAfter(pb::Capture& cap) {
  const std::string page =
      "<!-- SecurityKISS OK -->\n<html><body><p>You are connected.</p>\n<!-- client -->\n"
      "<!-- remote 198.51.100.51 5000 UDP -->\n"
      "<!-- remote 198.51.100.52 5000 UDP -->\n"
      "<!-- remote 198.51.100.53 5000 UDP -->\n"
      "<!-- resolv-retry infinite -->\n</body></html>\n";
  FetchStatusPage(cap, page);
  for (int n = 1; n <= 3; ++n) {
    const std::string server = "198.51.100." + std::to_string(50 + n);
    OpenvpnUdp(cap, {kOther, static_cast<uint16_t>(50010 + n)}, {pb::Ip(server.c_str()), 5000});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = pb::WriteCaptureFile(argc, argv, "securitykissthreads", SessionsRightAfter)) return failed;
  return pb::WriteCaptureFile(argc, argv, "securitykiss", [](pb::Capture& cap) {
    zorv::tls::test::CaptureTlsHandshake(cap, {kClient, 50001}, {kSite, 443}, "www.securitykiss.com");
    FetchStatusPage(cap, StatusPage());
    Filler(cap, {kClient, 9001}, {kSite, 9001}, 4700);
    Filler(cap, {kOther, 9002}, {kListed, 9002}, 10);
    Filler(cap, {kOther, 9003}, {kUnlisted, 9003}, 10);
    cap.Advance(1000000);
    OpenvpnUdp(cap, {kOther, 50010}, {kListed, 5000});
    OpenvpnUdp(cap, {kOther, 50011}, {kUnlisted, 5000});
    OpenvpnUdp(cap, {kOther, 50012}, {kListed, 5001});
  });
}
