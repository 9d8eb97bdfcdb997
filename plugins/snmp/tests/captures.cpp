// Crafted captures of the snmp plug-in's golden tests.
#include <string>

#include "pktbuild/ber.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const std::string kSysDescr("\x06\x08\x2b\x06\x01\x02\x01\x01\x01\x00", 10);

std::string VarBind(const std::string& value) { return pb::Ber(0x30, kSysDescr + value); }

// A message of the version with the community around one PDU.
std::string Message(uint8_t version, const std::string& community, uint8_t pdu_tag, const std::string& varbind) {
  const std::string pdu = pb::Ber(
      pdu_tag, pb::BerSmall(0x02, 0x2a) + pb::BerSmall(0x02, 0) + pb::BerSmall(0x02, 0) + pb::Ber(0x30, varbind));
  return pb::Ber(0x30, pb::BerSmall(0x02, version) + pb::BerText(community) + pdu);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "snmp", [](pb::Capture& cap) {
    const pb::Address manager = pb::Ip("10.20.0.5");
    const pb::Address agent = pb::Ip("10.20.0.9");
    const std::string null_value("\x05\x00", 2);
    const std::string answer = pb::BerText("Linux core-sw1 5.10");
    // v1 and v2c GetRequest with their GetResponse.
    pb::UdpExchange(cap, {manager, 50161}, {agent, 161})
        .ClientSends(pb::Text(Message(0, "public", 0xa0, VarBind(null_value))))
        .ServerSends(pb::Text(Message(0, "public", 0xa2, VarBind(answer))));
    pb::UdpExchange(cap, {manager, 50162}, {agent, 161})
        .ClientSends(pb::Text(Message(1, "public", 0xa0, VarBind(null_value))))
        .ServerSends(pb::Text(Message(1, "public", 0xa2, VarBind(answer))));
    // A v1 trap and a v2c trap to the manager's port 162.
    const std::string enterprise("\x06\x07\x2b\x06\x01\x04\x01\x89\x52", 9);
    const std::string v1_trap =
        pb::Ber(0x30, pb::BerSmall(0x02, 0) + pb::BerText("public") +
                          pb::Ber(0xa4, enterprise + pb::Ber(0x40, std::string("\x0a\x14\x00\x09", 4)) +
                                            pb::BerSmall(0x02, 6) + pb::BerSmall(0x02, 1) +
                                            pb::Ber(0x43, std::string("\x01\x02", 2)) + pb::Ber(0x30, "")));
    pb::UdpExchange(cap, {agent, 40162}, {manager, 162}).ClientSends(pb::Text(v1_trap));
    pb::UdpExchange(cap, {agent, 40163}, {manager, 162})
        .ClientSends(pb::Text(Message(1, "public", 0xa7, VarBind(pb::Ber(0x43, std::string("\x01\x02", 2))))));
    // The SEQUENCE length is stepped over, not checked: a zero length and
    // the byte 0x80 (no length octets) still reach the version.
    pb::UdpExchange(cap, {manager, 50172}, {agent, 161})
        .ClientSends(pb::Text(std::string("\x30\x00\x02\x01\x01\x04\x06public", 13)));
    pb::UdpExchange(cap, {manager, 50174}, {agent, 161})
        .ClientSends(pb::Text(std::string("\x30\x80\x02\x01\x01\x04\x06public", 13)));
    // Not SNMP on 161: a version 4 message, text, and a datagram of nine
    // bytes.
    pb::UdpExchange(cap, {manager, 50170}, {agent, 161})
        .ClientSends(pb::Text(Message(4, "public", 0xa0, VarBind(null_value))));
    pb::UdpExchange(cap, {manager, 50171}, {agent, 161}).ClientSends(pb::Text("GET / HTTP/1.0\r\n\r\n"));
    pb::UdpExchange(cap, {manager, 50173}, {agent, 161})
        .ClientSends(pb::Text(std::string("\x30\x07\x02\x01\x01\x04\x02pu", 9)));
  });
}
