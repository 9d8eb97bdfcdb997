// Crafted capture of the hbci plug-in's golden test: an HBCI dialogue
// initialisation on TCP 3000 and on UDP 3000, FinTS over TLS to a banking
// server on 443, and headers that fail the test.
#include <string>

#include "pktbuild/tls_conversations.h"
#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const std::string kInit =
    "HNHBK:1:3+000000000178+300+0+1'HKIDN:2:2+280:10020000+9999999999+0+0'HKVVB:3:3+0+0+0+123456789+1.0'"
    "HKTAN:4:6+4+HKIDN'HNHBS:5:1+1'";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "hbci", [](pb::Capture& cap) {
    const pb::Address customer = pb::Ip("10.60.0.5");
    const pb::Address bank = pb::Ip("198.51.100.60");

    pb::TcpConversation(cap, {customer, 50301}, {bank, 3000})
        .Handshake()
        .ClientSends(pb::Text(kInit))
        .ServerSends(pb::Text("HNHBK:1:3+000000000120+300+4711+1+4711:1'HIRMG:2:2+0010::Nachricht entgegengenommen.'"))
        .Close();
    pb::UdpExchange(cap, {customer, 50302}, {bank, 3000}).ClientSends(pb::Text(kInit));
    // FinTS PIN/TAN over TLS: the server name names it.
    pb::TcpConversation(cap, {customer, 50303}, {pb::Ip("198.51.100.61"), 443})
        .Handshake()
        .ClientSends(t::WireBytes(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "hbci11.fiducia.de"}}))))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""))))
        .Close();
    // 22 bytes; the version's '+' at the start + 16; not a header.
    pb::TcpConversation(cap, {customer, 50304}, {bank, 3000})
        .Handshake()
        .ClientSends(pb::Text("HNHBK:1:3+000000000123"))
        .Close();
    pb::TcpConversation(cap, {customer, 50305}, {bank, 3000})
        .Handshake()
        .ClientSends(pb::Text("HNHBK:1:12345678+000000000123+300'"))
        .Close();
  });
}
