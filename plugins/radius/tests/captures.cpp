// Crafted captures of the radius plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Attr(uint8_t type, const std::string& value) {
  return std::string{static_cast<char>(type), static_cast<char>(value.size() + 2)} + value;
}
std::string Vsa(uint32_t vendor, const std::string& subs) {
  const std::string v{static_cast<char>(vendor >> 24), static_cast<char>(vendor >> 16),
                      static_cast<char>(vendor >> 8), static_cast<char>(vendor)};
  return Attr(26, v + subs);
}
pb::Bytes Message(uint8_t code, uint8_t id, const std::string& attrs) {
  const size_t n = 20 + attrs.size();
  std::string m{static_cast<char>(code), static_cast<char>(id), static_cast<char>(n >> 8), static_cast<char>(n)};
  m += std::string("\x6b\x1f\x02\x9c\x44\x10\xe3\x5a\x90\x0d\x71\xc8\x3e\x27\xb5\x61", 16);
  return pb::Text(m + attrs);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "radius", [](pb::Capture& cap) {
    const pb::Address nas = pb::Ip("10.20.0.5");
    const pb::Address server = pb::Ip("192.0.2.80");
    const std::string nas_ip("\x0a\x14\x00\x05", 4);
    const std::string hidden_password("\x91\x2c\x5e\x07\xaa\x13\x6f\xd0\x38\x41\xbe\x72\x0c\x9d\x55\xe6", 16);
    // Access-Request (user name, hidden password, NAS address, a 3GPP IMSI)
    // and its Access-Accept on 1812.
    pb::UdpExchange(cap, {nas, 40100}, {server, 1812})
        .ClientSends(Message(1, 17, Attr(1, "alice@example.net") + Attr(2, hidden_password) + Attr(4, nas_ip) +
                                        Vsa(10415, Attr(1, "001010123456789"))))
        .ServerSends(Message(2, 17, Attr(18, "welcome") + Attr(27, std::string("\0\0\x0e\x10", 4))));
    // Accounting start and its response on 1813.
    pb::UdpExchange(cap, {nas, 40101}, {server, 1813})
        .ClientSends(Message(4, 90, Attr(40, std::string("\0\0\0\x01", 4)) + Attr(44, "5f3a0001") +
                                        Attr(1, "alice@example.net")))
        .ServerSends(Message(5, 90, ""));
    // An Access-Request answered with a Challenge on a port of its own.
    pb::UdpExchange(cap, {nas, 40102}, {server, 11812})
        .ClientSends(Message(1, 200, Attr(1, "bob")))
        .ServerSends(Message(11, 201, Attr(24, "state-1")));
    // Not RADIUS: an Access-Request answered with an Accounting-Response,
    // an answer whose identifier is far from the request's, a request
    // nobody answers, and a datagram whose length field is wrong.
    pb::UdpExchange(cap, {nas, 40103}, {server, 1812})
        .ClientSends(Message(1, 5, Attr(1, "carol")))
        .ServerSends(Message(5, 5, ""));
    pb::UdpExchange(cap, {nas, 40104}, {server, 1812})
        .ClientSends(Message(1, 5, Attr(1, "dave")))
        .ServerSends(Message(2, 60, ""));
    pb::UdpExchange(cap, {nas, 40105}, {server, 1812}).ClientSends(Message(1, 6, Attr(1, "erin")));
    pb::Bytes bad = Message(1, 7, Attr(1, "frank"));
    bad[3] = static_cast<uint8_t>(bad[3] + 4);
    pb::UdpExchange(cap, {nas, 40106}, {server, 1812}).ClientSends(bad).ServerSends(Message(2, 7, ""));
  });
}
