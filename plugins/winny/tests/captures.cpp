// Crafted captures of the winny plug-in's golden tests: the sealed opening
// message and a later connection to the peer it taught, a connection
// shaped like Winny's bulk transfer at MSS 1460 (named only with
// aggressiveness 1) and a bulk TLS download (never named).
#include <random>
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_wire.h"
#include "winny_handshake.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Wire(const std::string& s) { return pb::Bytes(s.begin(), s.end()); }

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

// Two bytes, the four key bytes, then the five opened bytes sealed with
// RC4 under that key.
std::string Opening(const std::string& key, std::string opened) {
  zorv::winny::Rc4(reinterpret_cast<const uint8_t*>(key.data()), 4, reinterpret_cast<uint8_t*>(&opened[0]),
                   static_cast<uint32_t>(opened.size()));
  return std::string("\x0b\x00", 2) + key + opened;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "winny", [](pb::Capture& cap) {
    const pb::Address node = pb::Ip("198.51.100.50");
    // The opening message, then the node's reply.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.5"), 51000}, {node, 7743})
        .Handshake()
        .ClientSends(Wire(Opening("\x5e\xa1\x3c\x77", std::string("\x01\x00\x00\x00\x61", 5))))
        .ServerSends(Wire(RandomBytes(64, 1)))
        .Close();
    cap.Advance(1000000);
    // Another client's connection to the learnt node: named at once.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.9"), 51500}, {node, 7743})
        .Handshake()
        .ClientSends(Wire(RandomBytes(200, 2)))
        .Close();
    // A wrong marker, to another node.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.5"), 51001}, {pb::Ip("198.51.100.51"), 7743})
        .Handshake()
        .ClientSends(Wire(Opening("\x5e\xa1\x3c\x77", std::string("\x01\x00\x00\x00\x62", 5))))
        .Close();
    // Random bulk both ways in bursts of two full-size segments.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.20"), 52000}, {pb::Ip("203.0.113.70"), 9999})
        .Handshake()
        .ClientSends(Wire(RandomBytes(2920, 3)))
        .ServerSends(Wire(RandomBytes(2920, 4)))
        .ClientSends(Wire(RandomBytes(2920, 5)))
        .Close();
    cap.Advance(1000000);
    // The bulk's responder was learnt.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.21"), 52100}, {pb::Ip("203.0.113.70"), 9999})
        .Handshake()
        .ClientSends(Wire(RandomBytes(100, 30)))
        .Close();
    // The same sizes, each segment pushed on its own: bursts of one
    // segment, which never count.
    pb::TcpConversation(cap, {pb::Ip("10.70.0.22"), 52200}, {pb::Ip("203.0.113.71"), 9999})
        .Handshake()
        .ClientSends(Wire(RandomBytes(1460, 31)))
        .ClientSends(Wire(RandomBytes(1460, 32)))
        .ServerSends(Wire(RandomBytes(1460, 33)))
        .ServerSends(Wire(RandomBytes(1460, 34)))
        .Close();
    // A TLS download: hello, the server's flight, the client's keys and
    // request, then 100000 bytes of application data.
    using namespace zorv::tls::test;
    const std::string hello = RecordBytes(22, Message(1, ClientHelloBody(TypicalClientExtensions())));
    const std::string flight = RecordBytes(
        22, Message(2, ServerHelloBody("")) + Message(11, CertificateBody({RandomBytes(2600, 6)})) + Message(14, ""));
    const std::string keys = RecordBytes(22, Message(16, RandomBytes(66, 7))) + RecordBytes(20, "\x01") +
                             RecordBytes(22, RandomBytes(40, 8));
    std::string download;
    for (int i = 0; i < 7; ++i) download += RecordBytes(23, RandomBytes(14000, 9 + i));
    pb::TcpConversation(cap, {pb::Ip("10.70.0.30"), 53000}, {pb::Ip("203.0.113.80"), 443})
        .Handshake()
        .ClientSends(Wire(hello))
        .ServerSends(Wire(flight))
        .ClientSends(Wire(keys))
        .ServerSends(Wire(RecordBytes(20, "\x01") + RecordBytes(22, RandomBytes(40, 20))))
        .ClientSends(Wire(RecordBytes(23, RandomBytes(300, 21))))
        .ServerSends(Wire(download))
        .Close();
  });
}
