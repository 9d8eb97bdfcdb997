// Crafted captures of the ntp plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

// 48 bytes: first byte, stratum, poll, precision, then root delay and
// dispersion, reference id and the four timestamps.
std::string Header(uint8_t first, uint8_t stratum, uint8_t poll, const std::string& rest) {
  std::string s;
  s += static_cast<char>(first);
  s += static_cast<char>(stratum);
  s += static_cast<char>(poll);
  s += '\xe9';
  s += rest;
  s.resize(48, '\x3c');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "ntp", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("192.168.4.20");
    const pb::Address server = pb::Ip("203.0.113.123");
    // SNTP client (v3, mode 3, all zero but the transmit time) and the
    // server's answer (v3, mode 4, stratum 2).
    std::string request(48, '\0');
    request[0] = '\x1b';
    request.replace(40, 8, "\xe9\x3b\xd3\x9b\x71\x68\x72\x96");
    pb::UdpExchange(cap, {client, 46214}, {server, 123})
        .ClientSends(pb::Text(request))
        .ServerSends(pb::Text(Header(0x1c, 2, 6, std::string("\x00\x00\x01\x48\x00\x00\x06\xef\xc8\x36\x95\x18", 12))));
    // Two daemons on port 123 (v4, client and server mode).
    pb::UdpExchange(cap, {client, 123}, {server, 123})
        .ClientSends(pb::Text(Header(0x23, 3, 10, std::string("\x00\x00\x04\x50\x00\x00\x03\xab\x83\xbc\x03\xdf", 12))))
        .ServerSends(
            pb::Text(Header(0x24, 2, 10, std::string("\x00\x00\x00\x10\x00\x00\x00\x20\x47\x50\x53\x00", 12))));
    // Not NTP: an ntpdc monitor-list request (mode 7), a short datagram and
    // a v4 header with a poll interval of 2^30 seconds.
    std::string monlist(48, '\0');
    monlist[0] = '\x17';
    monlist[1] = '\x00';
    monlist[2] = '\x03';
    monlist[3] = '\x2a';
    pb::UdpExchange(cap, {client, 46300}, {server, 123}).ClientSends(pb::Text(monlist));
    pb::UdpExchange(cap, {client, 46301}, {server, 123}).ClientSends(pb::Text(request.substr(0, 47)));
    pb::UdpExchange(cap, {client, 46302}, {server, 123}).ClientSends(pb::Text(Header(0x23, 2, 30, "")));
  });
}
