// Capture support for the golden tests of plug-ins that learn servers
// from DNS answers: the answer itself, the filler that makes the reader
// wait until the answer's worker has handled it (docs/worker-threads.md),
// and an RTMP stream (handshake and connect command) to the learnt server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pktbuild/capture.h"
#include "pktbuild/dns_wire.h"
#include "pktbuild/rtmp_wire.h"

namespace capturetest {

// A query for `name` from client:port to resolver:53 and its answer with
// one A record per address (four address bytes each, dnswire::V4).
inline void DnsAnswer(pktbuild::Capture& cap, const pktbuild::Endpoint& client, const pktbuild::Address& resolver,
                      uint16_t id, const std::string& name, const std::vector<std::string>& addresses) {
  using namespace dnswire;
  std::string response = Head(id, kResponseFlags, 1, static_cast<uint16_t>(addresses.size())) + Question(Name(name));
  for (const std::string& a : addresses) response += Record(Pointer(12), kA, a);
  pktbuild::UdpExchange(cap, client, {resolver, 53}).ClientSends(pktbuild::Text(QueryFor(id, name))).ServerSends(
      pktbuild::Text(response));
}

// More datagrams between the two hosts (so on one worker) than the reader
// queues for a worker: what follows is read only after that worker has
// handled what came before.
inline void WorkerFiller(pktbuild::Capture& cap, const pktbuild::Endpoint& a, const pktbuild::Endpoint& b,
                         int datagrams = 5000) {
  pktbuild::UdpExchange filler(cap, a, b);
  for (int i = 0; i < datagrams; ++i) filler.ClientSends(pktbuild::Text("tick"));
}

// An RTMP stream from client to server:1935: both handshake flights, the
// connect command of a player page, a first answer, the close.
inline void RtmpStream(pktbuild::Capture& cap, const pktbuild::Endpoint& client, const pktbuild::Address& server,
                       const std::string& swf_url = "http://static.example.org/player.swf",
                       const std::string& page_url = "http://www.example.org/") {
  namespace rw = rtmpwire;
  pktbuild::TcpConversation(cap, client, {server, 1935})
      .Handshake()
      .ClientSends(pktbuild::Text(rw::FirstFlight()))
      .ServerSends(pktbuild::Text(rw::FirstFlight() + rw::Echo()))
      .ClientSends(pktbuild::Text(rw::Echo()))
      .ClientSends(pktbuild::Text(rw::Connect(swf_url, page_url)))
      .ServerSends(pktbuild::Text(std::string(200, '\x05')))
      .Close();
}

// One GRE packet (version 0, no options) from `from` to `to` carrying
// `payload` as transparent Ethernet bridging (type 0x6558): a tunnel
// packet that the gre plug-in hands on to no inner layer.
inline void GrePacket(pktbuild::Capture& cap, const pktbuild::Address& from, const pktbuild::Address& to,
                      const std::string& payload = std::string(32, '\x5a')) {
  const std::string gre = std::string("\x00\x00\x65\x58", 4) + payload;
  cap.AddIp(pktbuild::IpPacket(from, to, 47, pktbuild::Text(gre)));
}

}  // namespace capturetest
