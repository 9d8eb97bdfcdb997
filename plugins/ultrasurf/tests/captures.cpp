// Crafted captures of the ultrasurf golden tests (run at aggressiveness 0
// and 1): a connection to port 443 closed without payload teaches its
// client (and at 0 its server); that client's high-entropy flows are then
// named, to the learnt server at 0 and to any server at 1, while another
// client's are not.  Then the fixed SSL 3.0 resumption, the CNAME-shaped
// DNS answer that teaches a domain, and the web-proxy requests.
#include <random>
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/dns_wire.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.60.1.2");
const pb::Address kStranger = pb::Ip("10.60.1.3");
const pb::Address kResumer = pb::Ip("10.60.1.4");
const pb::Address kAsker = pb::Ip("10.60.1.5");
const pb::Address kResolver = pb::Ip("10.60.1.53");
const pb::Address kServer = pb::Ip("198.51.100.80");
const pb::Address kOtherServer = pb::Ip("198.51.100.81");
const pb::Address kProxy = pb::Ip("203.0.113.20");

std::string Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xFF);
  return s;
}

std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Six high-entropy packets from the client, one reply between each.
void EncryptedFlow(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, unsigned seed) {
  pb::TcpConversation c(cap, client, server);
  c.Handshake();
  for (unsigned i = 0; i < 6; ++i) {
    c.ClientSends(pb::Text(Random(200, seed + i)));
    c.ServerSends(pb::Text(Random(120, seed + 100 + i)));
  }
  c.Close();
}

// `session` seeds the 32-byte session id: the TLS plug-in's own cache
// names a second resumption of one session by itself.
std::string ResumingHello(unsigned session = 2) {
  return Hex({0x16, 0x03, 0x00, 0x00, 0x61, 0x01, 0x00, 0x00, 0x5d, 0x03, 0x00}) + Random(32, 1) + Hex({0x20}) +
         Random(32, session) +
         Hex({0x00, 0x16, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0a, 0x00, 0x09, 0x00, 0x64, 0x00,
              0x62, 0x00, 0x03, 0x00, 0x06, 0x00, 0x13, 0x00, 0x12, 0x00, 0x63, 0x01, 0x00});
}

std::string ChangeCipherAndFinish() {
  return Hex({0x14, 0x03, 0x00, 0x00, 0x01, 0x01, 0x16, 0x03, 0x00, 0x00, 0x30}) + Random(48, 3);
}

std::string ResumingServerFlight() {
  return Hex({0x16, 0x03, 0x00, 0x00, 0x4a, 0x02, 0x00, 0x00, 0x46, 0x03, 0x00}) + Random(32, 4) + Hex({0x20}) +
         Random(32, 2) + Hex({0x00, 0x04, 0x00}) + ChangeCipherAndFinish();
}

void Resumption(pb::Capture& cap, uint16_t port, const std::string& hello) {
  pb::TcpConversation(cap, {kResumer, port}, {kOtherServer, 443})
      .Handshake()
      .ClientSends(pb::Text(hello))
      .ServerSends(pb::Text(ResumingServerFlight()))
      .ClientSends(pb::Text(ChangeCipherAndFinish()))
      .ServerSends(pb::Text(Random(80, 5)))
      .Close();
}

void ProxyGet(pb::Capture& cap, uint16_t port, const std::string& target, const std::string& host) {
  pb::TcpConversation(cap, {kAsker, port}, {kProxy, 80})
      .Handshake()
      .ClientSends(pb::Text("GET /gwt/n?u=http://" + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "ultrasurf", [](pb::Capture& cap) {
    using namespace dnswire;
    // Before any learning: nothing is named.
    EncryptedFlow(cap, {kClient, 40000}, {kServer, 8443}, 10);
    // Closed without payload: to 443 it teaches, to 444 it does not.
    pb::TcpConversation(cap, {kStranger, 40001}, {kServer, 444}).Handshake().Close();
    pb::TcpConversation(cap, {kClient, 40002}, {kServer, 443}).Handshake().Close();
    cap.Advance(1000000);
    EncryptedFlow(cap, {kClient, 40003}, {kServer, 8443}, 20);       // ULTRASRF at 0 and 1
    EncryptedFlow(cap, {kClient, 40004}, {kOtherServer, 8443}, 30);  // only at 1
    EncryptedFlow(cap, {kStranger, 40005}, {kServer, 8443}, 40);     // never
    // Low entropy from the learnt client.
    pb::TcpConversation(cap, {kClient, 40006}, {kServer, 8080})
        .Handshake()
        .ClientSends(pb::Text(std::string(200, 'a')))
        .Close();

    // The SSL 3.0 resumption, and a hello one byte longer.
    Resumption(cap, 41000, ResumingHello());
    std::string longer = ResumingHello(7) + "x";
    longer[4] = 0x62;
    Resumption(cap, 41001, longer);
    std::string other_length = ResumingHello(8);
    other_length[43] = 0x1F;
    Resumption(cap, 41002, other_length);

    // Three CNAMEs under the question's domain teach it.
    const std::string q = "www.usfreedom.org";
    pb::UdpExchange(cap, {kAsker, 53001}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x5501, q)))
        .ServerSends(pb::Text(ResponseFor(0x5501, q,
                                          {Record(Pointer(12), kCname, Name("abcdefgh.ijklmno.usfreedom.org")),
                                           Record(Pointer(12), kCname, Name("qwertyui.opasdfg.usfreedom.org")),
                                           Record(Pointer(12), kCname, Name("zxcvbnmq.wertyui.usfreedom.org"))})));
    // Two CNAMEs only.
    pb::UdpExchange(cap, {kStranger, 53002}, {kResolver, 53})
        .ClientSends(pb::Text(QueryFor(0x5502, q)))
        .ServerSends(pb::Text(ResponseFor(0x5502, q,
                                          {Record(Pointer(12), kCname, Name("abcdefgh.ijklmno.usfreedom.org")),
                                           Record(Pointer(12), kCname, Name("qwertyui.opasdfg.usfreedom.org")),
                                           Record(Pointer(12), kA, V4(198, 51, 100, 7)),
                                           Record(Pointer(12), kA, V4(198, 51, 100, 8))})));
    cap.Advance(1000000);
    // The proxy: a login page under the learnt domain, one under another,
    // an address target with another Host address, and with the same one.
    ProxyGet(cap, 42000, "login.usfreedom.org/index.html", "proxy.example.net");
    ProxyGet(cap, 42001, "login.example.org/index.html", "proxy.example.net");
    ProxyGet(cap, 42002, "198.51.100.9/", "203.0.113.20");
    ProxyGet(cap, 42003, "198.51.100.9/", "198.51.100.9");
  });
}
