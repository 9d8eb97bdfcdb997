// Crafted captures of the appneta golden tests: probes in UDP datagrams
// (at the start and at offset 18), in an ICMP echo request and in the
// datagram quoted by an ICMP port-unreachable error, the test tool's web
// requests, and a UDP flow without the signature.
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kProbe = pb::Ip("10.124.0.2");
const pb::Address kTarget = pb::Ip("192.0.2.124");

pb::Bytes Probe(std::initializer_list<uint8_t> tail, size_t at, size_t size) {
  pb::Bytes d(size, 0x11);
  const uint8_t signature[] = {0xEC, 0xBD, 0x7F, 0x60};
  size_t i = at;
  for (uint8_t c : signature) d[i++] = c;
  for (uint8_t c : tail) d[i++] = c;
  return d;
}

// An ICMP error of `type` and `code` from `router` about `quoted` (an IP
// packet the probe sent), quoting its IP header, UDP header and payload.
pb::Bytes IcmpError(const pb::Address& router, const pb::Address& to, uint8_t type, uint8_t code,
                    const pb::Bytes& quoted) {
  pb::Bytes icmp{type, code, 0, 0, 0, 0, 0, 0};
  pb::Append(icmp, quoted);
  const uint16_t sum = pb::InternetChecksum(icmp);
  icmp[2] = static_cast<uint8_t>(sum >> 8);
  icmp[3] = static_cast<uint8_t>(sum);
  return pb::Ipv4(router, to, pb::kProtoIcmp, icmp);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "appneta", [](pb::Capture& cap) {
    pb::UdpExchange(cap, {kProbe, 40124}, {kTarget, 3239}).ClientSends(Probe({0xFE}, 0, 64));
    pb::UdpExchange(cap, {kProbe, 40125}, {kTarget, 3236}).ClientSends(Probe({0x54, 0xD5}, 18, 30));
    cap.AddIp(pb::IcmpEchoPacket(kProbe, kTarget, false, 0x4e21, 1, Probe({0x54}, 0, 13)));

    // The probe datagram to a closed port and the router's answer quoting it.
    const pb::Bytes sent = pb::UdpPacket({kProbe, 40126}, {pb::Ip("192.0.2.125"), 33434}, Probe({0xFE}, 0, 32));
    cap.AddIp(sent);
    cap.AddIp(IcmpError(pb::Ip("192.0.2.125"), kProbe, 3, 3, sent));

    pb::TcpConversation(cap, {kProbe, 40127}, {kTarget, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /ping HTTP/1.1\r\nHost: 192.0.2.124\r\nUser-Agent: ANI_NetTest/9.4\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {kProbe, 40128}, {kTarget, 80})
        .Handshake()
        .ClientSends(pb::Text("POST /nettest/upload HTTP/1.1\r\nHost: 192.0.2.124\r\nContent-Length: 4\r\n\r\ndata"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();

    // Eleven datagrams without the signature.
    pb::UdpExchange plain(cap, {kProbe, 40129}, {kTarget, 40000});
    for (int i = 0; i < 11; ++i) plain.ClientSends(pb::Bytes(48, static_cast<uint8_t>(i)));
  });
}
