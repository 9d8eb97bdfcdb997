// Crafted captures of the iperf golden tests: a version-2 dual test over
// TCP and a trade-off test over UDP with the reverse connections they
// announce (and one from another host), a version-3 run with its TCP test
// connection and its UDP test flow, and a 24-byte first packet that is no
// client header.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.114.0.2");
const pb::Address kServer = pb::Ip("192.0.2.114");

pb::Bytes ClientHeader(uint32_t flags, uint32_t port, int32_t amount) {
  pb::Bytes h;
  pb::PutU32(h, flags);
  pb::PutU32(h, 1);     // threads
  pb::PutU32(h, port);  // the client's listening port
  pb::PutU32(h, 0);     // buffer length
  pb::PutU32(h, 0);     // window
  pb::PutU32(h, static_cast<uint32_t>(amount));
  return h;
}

pb::Bytes Datagram(uint32_t sequence, const pb::Bytes& rest) {
  pb::Bytes d;
  pb::PutU32(d, sequence);
  pb::PutU32(d, 1700000000);  // seconds
  pb::PutU32(d, 0);           // microseconds
  pb::Append(d, rest);
  return d;
}

pb::Bytes Filler(size_t n) { return pb::Bytes(n, 0x37); }

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "iperf", [](pb::Capture& cap) {
    // Version 2, dual test over TCP for 10 s: the server connects back to
    // port 5002 at once.
    pb::TcpConversation test(cap, {kClient, 40114}, {kServer, 5001});
    test.Handshake().ClientSends(ClientHeader(0x80000001, 5002, -1000)).ClientSends(Filler(200));
    pb::TcpConversation(cap, {kServer, 40200}, {kClient, 5002}).Handshake().ClientSends(Filler(300)).Close();
    pb::TcpConversation(cap, {pb::Ip("192.0.2.200"), 40201}, {kClient, 5002})
        .Handshake()
        .ClientSends(Filler(300))
        .Close();
    test.Close();

    // Version 2, trade-off test over UDP for 5 s: the reverse flow to 5003.
    pb::Bytes first = Datagram(0, ClientHeader(0x80000000, 5003, -500));
    pb::Append(first, Filler(100));
    pb::UdpExchange(cap, {kClient, 40115}, {kServer, 5001}).ClientSends(first).ClientSends(Datagram(1, Filler(124)));
    pb::UdpExchange(cap, {kServer, 40202}, {kClient, 5003}).ClientSends(Datagram(0, Filler(124)));

    // Version 3: the control connection's cookie and parameters, a TCP test
    // connection (its cookie first), then a UDP test flow to the control
    // port: connect message, answer, datagrams 1 and 2.
    const std::string cookie = "ab3kdf7qmhzpl2xy6wnvoe4rtu5sicgjbq7a";
    pb::Bytes cookie_bytes = pb::Text(cookie);
    cookie_bytes.push_back(0);
    pb::TcpConversation control(cap, {kClient, 40116}, {kServer, 5201});
    control.Handshake().ClientSends(cookie_bytes).ServerSends(pb::Bytes{9}).ClientSends(pb::Bytes{0, 0, 0, 40});
    control.ClientSends(pb::Text("{\"udp\":true,\"omit\":0,\"time\":10,\"len\":1460}"));
    pb::TcpConversation(cap, {kClient, 40117}, {kServer, 5201})
        .Handshake()
        .ClientSends(cookie_bytes)
        .ClientSends(Filler(400))
        .Close();
    pb::UdpExchange udp(cap, {kClient, 40118}, {kServer, 5201});
    udp.ClientSends(pb::Bytes{0x36, 0x37, 0x38, 0x39}).ServerSends(pb::Bytes{0x39, 0x38, 0x37, 0x36});
    pb::Bytes one, two;
    pb::PutU32(one, 1700000000);
    pb::PutU32(one, 0);
    pb::PutU32(one, 1);
    pb::Append(one, Filler(100));
    pb::PutU32(two, 1700000000);
    pb::PutU32(two, 1000);
    pb::PutU32(two, 2);
    pb::Append(two, Filler(100));
    udp.ClientSends(one).ClientSends(two);
    control.ServerSends(pb::Bytes{14}).Close();

    // 24 bytes whose flags word has bit 30 set: not a client header.
    pb::TcpConversation(cap, {kClient, 40119}, {kServer, 5001})
        .Handshake()
        .ClientSends(ClientHeader(0x40000000, 5004, -1000))
        .Close();
  });
}
