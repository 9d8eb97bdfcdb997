// Crafted captures of the dhcp plug-in's golden tests.
#include <string>

#include "dhcp_wire.h"
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  namespace dw = dhcp_wire;
  return pb::WriteCaptureFile(argc, argv, "dhcp", [](pb::Capture& cap) {
    const pb::Address nobody = pb::Ip("0.0.0.0");
    const pb::Address everyone = pb::Ip("255.255.255.255");
    const pb::Address server = pb::Ip("192.168.7.1");
    const pb::Address offered = pb::Ip("192.168.7.23");
    const std::string server_id("\x36\x04\xc0\xa8\x07\x01", 6);
    const std::string requested("\x32\x04\xc0\xa8\x07\x17", 6);
    const std::string lease("\x33\x04\x00\x00\x0e\x10\x01\x04\xff\xff\xff\x00", 12);
    dw::Fields request;
    dw::Fields reply;
    reply.op = 2;
    reply.yiaddr = 0xC0A80717;
    reply.siaddr = 0xC0A80701;
    // DISCOVER and REQUEST go to the limited broadcast address, each its
    // own connection; the server offers to the new address and
    // acknowledges to everyone.
    pb::UdpExchange(cap, {nobody, 68}, {everyone, 67})
        .ClientSends(pb::Text(dw::Message(request, dw::TypeOptions(1, std::string("\x37\x03\x01\x03\x06", 5)))));
    pb::UdpExchange(cap, {server, 67}, {offered, 68})
        .ClientSends(pb::Text(dw::Message(reply, dw::TypeOptions(2, server_id + lease))));
    pb::UdpExchange(cap, {nobody, 68}, {everyone, 67})
        .ClientSends(pb::Text(dw::Message(request, dw::TypeOptions(3, requested + server_id))));
    pb::UdpExchange(cap, {server, 67}, {everyone, 68})
        .ClientSends(pb::Text(dw::Message(reply, dw::TypeOptions(5, server_id + lease))));
    // Not DHCP: BOOTP without the cookie, and a short datagram on 67.
    pb::UdpExchange(cap, {pb::Ip("192.168.7.40"), 68}, {server, 67})
        .ClientSends(pb::Text(dw::Message(request, "", false)));
    pb::UdpExchange(cap, {pb::Ip("192.168.7.41"), 68}, {server, 67}).ClientSends(pb::Text("hello"));
  });
}
