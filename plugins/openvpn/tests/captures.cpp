// Crafted captures of the openvpn plug-in's golden test: sessions on UDP
// 1194, on other UDP and TCP ports and in the long form, the TLS of their
// control channels (a plain server name, and one that another plug-in's
// TLS name rule knows), and near misses.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/openvpn_wire.h"
#include "pktbuild/tls_wire.h"

namespace {

namespace pb = pktbuild;
namespace ov = zorv::openvpn::test;
namespace tw = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kServer = pb::Ip("198.51.100.10");
const pb::Address kOtherServer = pb::Ip("198.51.100.11");
constexpr uint64_t kClientSession = 0x0102030405060708ull;
constexpr uint64_t kServerSession = 0x1112131415161718ull;

pb::Bytes B(const std::string& s) { return pb::Bytes(s.begin(), s.end()); }

std::string ClientHello(const char* name) {
  return tw::RecordBytes(22, tw::Message(1, tw::ClientHelloBody(tw::SniExtension({{0, name}}))));
}
std::string ServerFlight() {
  return tw::RecordBytes(22, tw::Message(2, tw::ServerHelloBody("")) + tw::Message(14, ""));
}

// The opening pair, the TLS handshake in control packets, then data.
void UdpSession(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, const char* name,
                bool long_form = false) {
  pb::UdpExchange u(cap, client, server);
  u.ClientSends(B(ov::Opener(kClientSession, long_form)))
      .ServerSends(B(ov::Answer(kServerSession, kClientSession, long_form)))
      .ClientSends(B(ov::Ack(kClientSession, kServerSession, long_form)))
      .ClientSends(B(ov::Control(kClientSession, 0, 1, ClientHello(name), long_form)))
      .ServerSends(B(ov::Ack(kServerSession, kClientSession, long_form)))
      .ServerSends(B(ov::Control(kServerSession, kClientSession, 1, ServerFlight(), long_form)))
      .ClientSends(B(ov::Data(std::string(120, '\x5c'))))
      .ServerSends(B(ov::Data(std::string(120, '\x3a'))));
}

void TcpSession(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server, const char* name) {
  pb::TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(B(ov::OverTcp(ov::Opener(kClientSession))))
      .ServerSends(B(ov::OverTcp(ov::Answer(kServerSession, kClientSession))))
      // The acknowledgement and the first control packet in one segment.
      .ClientSends(B(ov::OverTcp(ov::Ack(kClientSession, kServerSession)) +
                     ov::OverTcp(ov::Control(kClientSession, 0, 1, ClientHello(name)))))
      .ServerSends(B(ov::OverTcp(ov::Control(kServerSession, kClientSession, 1, ServerFlight()))))
      .ClientSends(B(ov::OverTcp(ov::Data(std::string(120, '\x5c')))))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "openvpn", [](pb::Capture& cap) {
    UdpSession(cap, {kClient, 50001}, {kServer, 1194}, "vpn.example.net");
    UdpSession(cap, {kClient, 50002}, {kServer, 38211}, "vpn.example.net");
    UdpSession(cap, {kClient, 50003}, {kServer, 1194}, "vpn.example.net", true);
    TcpSession(cap, {kClient, 50004}, {kServer, 8443}, "vpn.example.net");
    TcpSession(cap, {kClient, 50005}, {kServer, 1194}, "vpn.example.net");
    // The control channel's TLS names a RED device's server.
    UdpSession(cap, {kClient, 50006}, {kOtherServer, 1194}, "red.astaro.com");

    // Openers that nobody answers, and an answer for another session.
    pb::UdpExchange lonely(cap, {kClient, 50010}, {kServer, 1194});
    for (int i = 0; i < 9; ++i) lonely.ClientSends(B(ov::Opener(kClientSession)));
    pb::UdpExchange(cap, {kClient, 50011}, {kServer, 1194})
        .ClientSends(B(ov::Opener(kClientSession)))
        .ServerSends(B(ov::Answer(kServerSession, kClientSession + 1)));
    // A TCP record whose length is not its size.
    std::string bad = ov::OverTcp(ov::Opener(kClientSession));
    bad[1] = 15;
    pb::TcpConversation(cap, {kClient, 50012}, {kServer, 8443})
        .Handshake()
        .ClientSends(B(bad))
        .ServerSends(B(ov::OverTcp(ov::Answer(kServerSession, kClientSession))))
        .Close();
  });
}
