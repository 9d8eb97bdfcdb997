// Crafted captures of the ssdp plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "ssdp", [](pb::Capture& cap) {
    const pb::Address searcher = pb::Ip("192.168.1.20");
    const pb::Address device = pb::Ip("192.168.1.1");
    const pb::Address group = pb::Ip("239.255.255.250");
    const std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
        "LOCATION: http://192.168.1.1:49152/rootDesc.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
        "SERVER: Linux/3.14 UPnP/1.0 miniupnpd/2.1\r\nUSN: uuid:0a1b2c3d::upnp:rootdevice\r\n\r\n";
    // A search to the group and a device's unicast answer from port 1900.
    pb::UdpExchange(cap, {searcher, 51000}, {group, 1900})
        .ClientSends(pb::Text("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                              "MX: 2\r\nST: ssdp:all\r\n\r\n"));
    pb::UdpExchange(cap, {device, 1900}, {searcher, 51000})
        .ClientSends(pb::Text("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\n"
                              "USN: uuid:0a1b2c3d::upnp:rootdevice\r\nEXT:\r\nSERVER: miniupnpd/2.1\r\n"
                              "LOCATION: http://192.168.1.1:49152/rootDesc.xml\r\n\r\n"));
    // Announcements to the IPv4 and the IPv6 link-local group.
    pb::UdpExchange(cap, {device, 1900}, {group, 1900}).ClientSends(pb::Text(notify));
    pb::UdpExchange(cap, {pb::Ip("fe80::1"), 1900}, {pb::Ip("ff02::c"), 1900}).ClientSends(pb::Text(notify));
    // Over TCP, the announcement cut in two.
    pb::TcpConversation(cap, {searcher, 51001}, {device, 1900})
        .Handshake()
        .ClientSends(pb::Text(notify.substr(0, 30)))
        .ClientSends(pb::Text(notify.substr(30)))
        .ServerAcks()
        .Close();
    // HTTP on UDP 1900 is not SSDP: a status line without ST and a GET.
    pb::UdpExchange(cap, {device, 1900}, {searcher, 51002})
        .ClientSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    pb::UdpExchange(cap, {searcher, 51003}, {device, 1900})
        .ClientSends(pb::Text("GET /rootDesc.xml HTTP/1.1\r\nHost: 192.168.1.1\r\n\r\n"));
    // Malformed: a start line cut short and a header line that never ends.
    pb::UdpExchange(cap, {searcher, 51004}, {group, 1900}).ClientSends(pb::Text("M-SEARCH * HT"));
    pb::UdpExchange(cap, {searcher, 51005}, {group, 1900})
        .ClientSends(pb::Text("NOTIFY * HTTP/1.1\r\nNT: " + std::string(9000, 'u')));
  });
}
