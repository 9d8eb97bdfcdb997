// Crafted capture of the net2phone plug-in's golden test: a control
// connection greeted with "^mtid_m CommCtr " whose call set-up names the
// media endpoint, the media flow named from its first datagram, a set-up
// with an impossible port that teaches nothing, a login, hello datagrams
// and the web and TLS hosts.
#include <string>

#include "pktbuild/tls_conversations.h"
#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

std::string Rtp(uint16_t seq) {
  std::string r("\x80\x12", 2);
  r += static_cast<char>(seq >> 8);
  r += static_cast<char>(seq & 0xFF);
  return r + std::string(8, '\x01') + std::string(20, '\x55');
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "net2phone", [](pb::Capture& cap) {
    const pb::Address phone = pb::Ip("10.30.0.4");
    // The control server also relays the call's media, so both meet on the
    // same worker whatever the number of workers.
    const pb::Address server = pb::Ip("207.46.20.10");

    pb::TcpConversation(cap, {phone, 44001}, {server, 24000})
        .Handshake()
        .ClientSends(pb::Text("^mtid_m CommCtr 4.1 client=pc id=88231 build=2207\n"))
        .ServerSends(pb::Text("^ack_m ok\n"))
        .ClientSends(pb::Text("^dial_m 18005551234\n"))
        .ServerSends(pb::Text("^pc_setup_call_m 207.46.20.10 16400 codec=g729\n"))
        .ClientAcks();
    pb::UdpExchange media(cap, {phone, 30010}, {server, 16400});
    for (uint16_t i = 0; i < 3; ++i) media.ClientSends(pb::Text(Rtp(i))).ServerSends(pb::Text(Rtp(i + 100)));
    // A set-up whose port does not fit teaches nothing: the next flow to
    // that address stays unnamed.
    pb::TcpConversation(cap, {phone, 44002}, {server, 24000})
        .Handshake()
        .ClientSends(pb::Text("^mtid_m CommCtr 4.1 client=pc id=88232 build=2207\n"))
        .ServerSends(pb::Text("^pc_setup_call_m 207.46.20.10 70000 codec=g729\n"))
        .ClientAcks()
        .Close();
    pb::UdpExchange(cap, {phone, 30012}, {server, 7000}).ClientSends(pb::Text(Rtp(1)));

    pb::TcpConversation(cap, {phone, 44003}, {server, 9000})
        .Handshake()
        .ClientSends(pb::Text("ICSP/1.0 LOGIN user=5551234 password-hash=9f8e7d6c\n"))
        .Close();
    pb::UdpExchange(cap, {phone, 30011}, {server, 6801}).ClientSends(pb::Text("^hello2_q pc 4.1 88231\n"));
    pb::UdpExchange(cap, {phone, 30013}, {server, 6801}).ClientSends(pb::Text("^hello2_q pc 4.1 88231"));

    pb::TcpConversation(cap, {phone, 44010}, {pb::Ip("207.46.20.30"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /rates HTTP/1.1\r\nHost: www.net2phone.com\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 204 No Content\r\n\r\n"))
        .Close();
    pb::TcpConversation(cap, {phone, 44011}, {pb::Ip("207.46.20.31"), 443})
        .Handshake()
        .ClientSends(t::WireBytes(
            t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "my.net2phone.com"}}))))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
  });
}
