// Crafted captures of the dns plug-in's golden tests.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace dnswire;
  return pb::WriteCaptureFile(argc, argv, "dns", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.5.0.2");
    const pb::Address resolver = pb::Ip("192.0.2.53");
    const std::string v6 = V6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10});

    // A query and its response: a CNAME, then the addresses of its target.
    pb::UdpExchange(cap, {client, 50001}, {resolver, 53})
        .ClientSends(pb::Text(QueryFor(0x1001, "www.Example.org")))
        .ServerSends(pb::Text(ResponseFor(0x1001, "www.Example.org",
                                      {Record(Pointer(12), kCname, Bytes({3}) + "cdn" + Pointer(16)),
                                       Record(Pointer(45), kA, V4(192, 0, 2, 80)),
                                       Record(Pointer(45), kAaaa, v6)})));

    // Over TCP: two queries in one segment; the second answer cut across
    // three segments.
    const std::string first = ResponseFor(0x2001, "mail.example.org",
                                          {Record(Pointer(12), kMx, U16(10) + Bytes({2}) + "mx" + Pointer(12))},
                                          kMx);
    const std::string second =
        ResponseFor(0x2002, "ftp.example.org", {Record(Pointer(12), kA, V4(192, 0, 2, 21))});
    const std::string framed = Framed(second);
    pb::TcpConversation(cap, {client, 50002}, {resolver, 53})
        .Handshake()
        .ClientSends(pb::Text(Framed(QueryFor(0x2001, "mail.example.org", kMx)) +
                          Framed(QueryFor(0x2002, "ftp.example.org"))))
        .ServerSends(pb::Text(Framed(first)))
        .ServerSends(pb::Text(framed.substr(0, 1)))
        .ServerSends(pb::Text(framed.substr(1, 20)))
        .ServerSends(pb::Text(framed.substr(21)))
        .ClientAcks()
        .Close();

    // Multicast DNS to both groups, and a DNS-SD service query.
    pb::UdpExchange(cap, {pb::Ip("10.5.0.7"), 5353}, {pb::Ip("224.0.0.251"), 5353})
        .ClientSends(pb::Text(Head(0, 0, 1, 0) + Question(Name("printer.local"))));
    pb::UdpExchange(cap, {pb::Ip("fe80::7"), 5353}, {pb::Ip("ff02::fb"), 5353})
        .ClientSends(pb::Text(Head(0, 0, 1, 0) + Question(Name("printer.local"), kAaaa)));
    pb::UdpExchange(cap, {pb::Ip("10.5.0.8"), 5353}, {pb::Ip("224.0.0.251"), 5353})
        .ClientSends(pb::Text(Head(0, 0, 1, 0) + Question(Name("_ipp._tcp.local"), kPtr)));

    // Malformed responses: a question name pointing at itself, a label that
    // runs past the end, counts far larger than the message.
    pb::UdpExchange(cap, {client, 50010}, {resolver, 53})
        .ServerSends(pb::Text(Head(0x3001, kResponseFlags, 1, 1) + Pointer(12) + U16(1) + U16(1)));
    pb::UdpExchange(cap, {client, 50011}, {resolver, 53})
        .ServerSends(pb::Text(Head(0x3002, kResponseFlags, 1, 0) + Bytes({60}) + "short"));
    pb::UdpExchange(cap, {client, 50012}, {resolver, 53})
        .ServerSends(pb::Text(Head(0x3003, kResponseFlags, 1, 65535, 65535, 65535) + Question(Name("big.example.org")) +
                          Record(Pointer(12), kA, V4(192, 0, 2, 9))));
    // Not DNS at all on port 53.
    pb::UdpExchange(cap, {client, 50013}, {resolver, 53}).ClientSends(pb::Text("GET / HTTP/1.0\r\n\r\n"));
  });
}
