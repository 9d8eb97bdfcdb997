// Crafted captures of the wsp plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  using namespace pktbuild;
  return WriteCaptureFile(argc, argv, "wsp", [](Capture& cap) {
    // Get of "/index.wml" and its Reply (status 200, content type 0x88).
    UdpExchange(cap, {Ip("10.4.0.2"), 45001}, {Ip("192.0.2.111"), 9200})
        .ClientSends(Text(std::string("\x07\x40\x0a/index.wml", 13)))
        .ServerSends(Text(std::string("\x07\x04\x20\x01\x88<wml/>", 11)));
    // Not a WSP PDU (type 10) on the same port.
    UdpExchange(cap, {Ip("10.4.0.2"), 45002}, {Ip("192.0.2.112"), 9200})
        .ClientSends(Text(std::string("\x01\x0a\x00", 3)));
    // A Push on the push port.
    UdpExchange(cap, {Ip("192.0.2.113"), 45003}, {Ip("10.4.0.3"), 2948})
        .ClientSends(Text(std::string("\x01\x06\x01\x84pushed", 10)));
  });
}
