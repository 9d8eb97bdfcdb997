// Crafted capture of the bittorrent golden tests.  One client talks to one
// server host on several ports: an HTTP tracker announce and its compact
// peer list, announces to a tracker another plug-in registered (and to a
// host its glob does not match), replies whose peer strings are not whole
// entries or are cut short, a peer
// wire handshake on an unusual port, a hash-table get_peers query and its
// values, an extension handshake followed by a peer exchange message cut
// across two segments, and the UDP tracker protocol.  A local discovery
// message goes to its multicast group.  Filler on the same host pair holds
// the reader back until that worker has taught every worker its peers;
// then other clients (so other workers) open connections to the learnt
// peers, and to the handshake's server, with bytes that name nothing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kServer = pb::Ip("198.51.100.10");

pb::Bytes U16(uint16_t v) { return pb::Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
pb::Bytes U32(uint32_t v) {
  pb::Bytes b = U16(static_cast<uint16_t>(v >> 16));
  pb::Append(b, U16(static_cast<uint16_t>(v)));
  return b;
}
// A compact peer: four address bytes and the port.
pb::Bytes Peer(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  pb::Bytes p{a, b, c, d};
  pb::Append(p, U16(port));
  return p;
}
pb::Bytes Cat(std::initializer_list<pb::Bytes> parts) {
  pb::Bytes out;
  for (const pb::Bytes& p : parts) pb::Append(out, p);
  return out;
}

const std::string kInfoHash = "%124Vx%9A%BC%DE%F0%12%34%56%78%9A%BC%DE%F0%12%34%56%78";

// An announce and its reply; the reply's peer string claims `claimed`
// bytes (its real length when 0) and holds `peers`.
void Announce(pb::Capture& cap, uint16_t client_port, const std::string& host, uint16_t announced_port,
              const pb::Bytes& peers, size_t claimed = 0) {
  const std::string request = "GET /announce?info_hash=" + kInfoHash + "&peer_id=-UT3550-abcdefghijkl&port=" +
                              std::to_string(announced_port) +
                              "&uploaded=0&downloaded=0&left=1000&compact=1 HTTP/1.1\r\nHost: " + host +
                              "\r\nUser-Agent: uTorrent/3550(45988)\r\nAccept-Encoding: gzip\r\n\r\n";
  pb::Bytes body = pb::Text("d8:completei4e10:incompletei1e8:intervali1800e5:peers" +
                            std::to_string(claimed ? claimed : peers.size()) + ":");
  pb::Append(body, peers);
  if (claimed <= peers.size()) pb::Append(body, pb::Text("e"));
  pb::Bytes reply = pb::Text("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n");
  pb::Append(reply, body);
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, static_cast<uint16_t>(host.find(':') != std::string::npos ? 6969 : 80)})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(reply)
      .ClientAcks()
      .Close();
}

// The peer wire protocol's opening message.
pb::Bytes PeerWireHandshake() {
  pb::Bytes handshake = pb::Text("\x13" "BitTorrent protocol");
  pb::Append(handshake, pb::Bytes(8, 0));
  pb::Append(handshake, pb::Text("mnopqrstuvwxyz123456-UT3550-abcdefghijkl"));
  return handshake;
}

void Teach(pb::Capture& cap) {
  // An HTTP announce; its reply lists two peers.
  Announce(cap, 50001, "tracker.example.org:6969", 51413,
           Cat({Peer(203, 0, 113, 7, 6881), Peer(203, 0, 113, 8, 6882)}));
  // An announce to the tracker the test plug-in registered.
  Announce(cap, 50002, "bt.tracker.example", 51414, Peer(203, 0, 113, 9, 6883));
  // The glob's letters in capitals do not match it byte for byte: only
  // BITTORRE.  A port after the host does not hide it (the web parser
  // hands the Host over without its port).
  Announce(cap, 50006, "BT.TRACKER.EXAMPLE", 51415, Peer(203, 0, 113, 70, 6870));
  Announce(cap, 50007, "bt.tracker.example:80", 51416, Peer(203, 0, 113, 71, 6871));
  // A peer string of 13 bytes teaches its two whole entries; one that
  // claims 12 bytes where the reply ends after 8 teaches its first.
  Announce(cap, 50008, "tracker.example.org:6969", 51417,
           Cat({Peer(203, 0, 113, 60, 6901), Peer(203, 0, 113, 61, 6902), pb::Text("x")}), 13);
  Announce(cap, 50009, "tracker.example.org:6969", 51418,
           Cat({Peer(203, 0, 113, 62, 6903), pb::Bytes{203, 0, 113, 63}}), 12);

  // A peer wire handshake on an unusual port.
  const pb::Bytes handshake = PeerWireHandshake();
  pb::TcpConversation(cap, {kClient, 50003}, {kServer, 31337})
      .Handshake()
      .ClientSends(handshake)
      .ServerSends(handshake)
      .ClientAcks()
      .Close();

  // A hash-table get_peers query and its values.
  pb::UdpExchange(cap, {kClient, 6881}, {kServer, 6881})
      .ClientSends(pb::Text("d1:ad2:id20:abcdefghij01234567899:info_hash20:mnopqrstuvwxyz123456e"
                            "1:q9:get_peers1:t2:aa1:y1:qe"))
      .ServerSends(Cat({pb::Text("d1:rd2:id20:0123456789abcdefghij5:token8:aoeusnth6:valuesl6:"),
                        Peer(203, 0, 113, 20, 51000), pb::Text("ee1:t2:aa1:y1:re")}));

  // An extension handshake each way, then a peer exchange message whose
  // list of added peers is cut across two segments.
  const pb::Bytes extension = Cat({U32(30), pb::Bytes{20, 0}, pb::Text("d1:ei0e1:md6:ut_pexi1ee1:pi6881ee")});
  const pb::Bytes pex_body =
      Cat({pb::Bytes{20, 1}, pb::Text("d5:added12:"), Peer(203, 0, 113, 30, 7000), Peer(203, 0, 113, 31, 7001),
           pb::Text("7:added.f2:"), pb::Bytes{0, 0}, pb::Text("e")});
  const pb::Bytes pex = Cat({U32(static_cast<uint32_t>(pex_body.size())), pex_body});
  const size_t cut = 4 + 2 + 11 + 8;  // inside the second peer
  pb::TcpConversation(cap, {kClient, 50004}, {kServer, 51413})
      .Handshake()
      .ClientSends(extension)
      .ServerSends(extension)
      .ServerSends(pb::Bytes(pex.begin(), pex.begin() + cut))
      .ServerSends(pb::Bytes(pex.begin() + cut, pex.end()))
      .ClientAcks()
      .Close();

  // The UDP tracker protocol: connect, its reply, an announce, its reply
  // with one peer (and four trailing bytes that are none).
  pb::UdpExchange(cap, {kClient, 50005}, {kServer, 6969})
      .ClientSends(Cat({pb::Bytes{0x00, 0x00, 0x04, 0x17, 0x27, 0x10, 0x19, 0x80}, U32(0), U32(0x1234)}))
      .ServerSends(Cat({U32(0), U32(0x1234), U32(0xA1A2A3A4), U32(0xB1B2B3B4)}))
      .ClientSends(Cat({U32(0xA1A2A3A4), U32(0xB1B2B3B4), U32(1), U32(0x1235), pb::Bytes(82, 0)}))
      .ServerSends(Cat({U32(1), U32(0x1235), U32(1800), U32(0), U32(1), Peer(203, 0, 113, 40, 6890),
                        pb::Bytes{1, 2, 3, 4}}));

  // Local service discovery on its multicast group.
  pb::UdpExchange(cap, {kClient, 6771}, {pb::Ip("239.192.152.143"), 6771})
      .ClientSends(pb::Text("BT-SEARCH * HTTP/1.1\r\nHost: 239.192.152.143:6771\r\nPort: 6881\r\n"
                            "Infohash: 123456789abcdef0123456789abcdef012345678\r\n\r\n\r\n"));

  // More datagrams between the teaching hosts than the reader queues for
  // one worker.
  pb::UdpExchange filler(cap, {kClient, 40000}, {kServer, 9999});
  for (int i = 0; i < 5000; ++i) filler.ClientSends(pb::Text("tick"));
  cap.Advance(1000000);
}

// Connections from other clients to what was learnt: bytes that no
// signature names.
void Later(pb::Capture& cap) {
  const pb::Bytes opaque{0x8a, 0x3f, 0x11, 0xd2, 0x5e, 0x90, 0x07, 0xc4, 0x21, 0x6b, 0xfe, 0x38};
  // The answer is not an echo: a 12-byte answer that repeats the request's
  // bytes 6..11 is sopcast's signature.
  const pb::Bytes answer{0x41, 0x9c, 0x02, 0x77, 0xe0, 0x13, 0xb5, 0x6d, 0x90, 0x2e, 0x18, 0xc7};
  struct Target {
    const char* client;
    uint16_t client_port;
    const char* server;
    uint16_t port;
    bool udp;
  };
  const Target targets[] = {
      {"10.8.0.3", 50100, "203.0.113.7", 6881, false},    // listed by the HTTP tracker
      {"10.8.0.4", 50101, "203.0.113.9", 6883, false},    // listed by the registered tracker
      {"10.8.0.5", 50102, "198.51.100.10", 31337, false}, // the handshake's server
      {"10.8.0.6", 50103, "203.0.113.20", 51000, true},   // a hash-table value
      {"10.8.0.7", 50104, "203.0.113.31", 7001, false},   // peer exchange
      {"10.8.0.8", 50105, "203.0.113.40", 6890, false},   // the UDP tracker's peer
      {"10.8.0.9", 50106, "203.0.113.50", 6881, false},   // never learnt
      {"10.8.0.10", 50107, "203.0.113.70", 6870, false},  // from a tracker the glob does not match
      {"10.8.0.11", 50108, "203.0.113.60", 6901, false},  // the 13-byte string's entries
      {"10.8.0.11", 50109, "203.0.113.61", 6902, false},
      {"10.8.0.12", 50110, "203.0.113.62", 6903, false},  // the cut reply's whole entry
  };
  for (const Target& t : targets) {
    if (t.udp) {
      pb::UdpExchange(cap, {pb::Ip(t.client), t.client_port}, {pb::Ip(t.server), t.port}).ClientSends(opaque);
      continue;
    }
    pb::TcpConversation(cap, {pb::Ip(t.client), t.client_port}, {pb::Ip(t.server), t.port})
        .Handshake()
        .ClientSends(opaque)
        .ServerSends(answer)
        .ClientAcks()
        .Close();
  }
}

void Bittorrent(pb::Capture& cap) {
  Teach(cap);
  Later(cap);
}

// A TCP connection from `client` to `peer` with bytes that no signature
// names: only the peer table can name it.
void Opaque(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& peer) {
  const pb::Bytes opaque{0x5c, 0x19, 0xe2, 0x07, 0x9d, 0x44, 0xb0, 0x6a, 0x13, 0xc8, 0x2f, 0x71};
  // Not an echo: that would be sopcast's 12-byte exchange.
  const pb::Bytes answer{0x41, 0x9c, 0x02, 0x77, 0xe0, 0x13, 0xb5, 0x6d, 0x90, 0x2e, 0x18, 0xc7};
  pb::TcpConversation(cap, client, peer).Handshake().ClientSends(opaque).ServerSends(answer).ClientAcks().Close();
}

// The peers' lifetime (300 s by default): two handshakes teach two peers;
// one of them is used again 200 s later, which renews it on that worker;
// 350 s after the handshakes the renewed peer still names a connection of
// the same client pair, while the peer seen by no one since has gone.
void PeerLifetime(pb::Capture& cap) {
  const pb::Address teacher = pb::Ip("10.8.1.2");
  const pb::Address user = pb::Ip("10.8.1.3");
  const pb::Address stranger = pb::Ip("10.8.1.4");
  const pb::Endpoint used{pb::Ip("198.51.100.60"), 41000};
  const pb::Endpoint forgotten{pb::Ip("198.51.100.61"), 41001};
  const pb::Bytes handshake = PeerWireHandshake();
  uint16_t port = 50200;
  for (const pb::Endpoint& peer : {used, forgotten})
    pb::TcpConversation(cap, {teacher, port++}, peer)
        .Handshake()
        .ClientSends(handshake)
        .ServerSends(handshake)
        .ClientAcks()
        .Close();
  pb::FillWorkerQueue(cap, {teacher, 9100}, {used.ip, 9100});
  pb::FillWorkerQueue(cap, {user, 9101}, {used.ip, 9101}, pb::kLaterWorkerFiller);
  pb::FillWorkerQueue(cap, {stranger, 9102}, {forgotten.ip, 9102}, pb::kLaterWorkerFiller);
  cap.Advance(200000000);
  Opaque(cap, {user, 50300}, used);
  cap.Advance(150000000);
  Opaque(cap, {user, 50301}, used);
  Opaque(cap, {stranger, 50302}, forgotten);
}

// Handshakes teach three peers, and right after each other clients open
// connections to it, each pair of its own, so on other workers when there
// are several (bittorrentthreads): no filler holds the reader back.
void PeersRightAfter(pb::Capture& cap) {
  const pb::Address teacher = pb::Ip("10.8.2.2");
  const pb::Bytes handshake = PeerWireHandshake();
  for (int n = 1; n <= 3; ++n) {
    const pb::Endpoint peer{pb::Ip(("198.51.100." + std::to_string(70 + n)).c_str()),
                            static_cast<uint16_t>(42000 + n)};
    pb::TcpConversation(cap, {teacher, static_cast<uint16_t>(50400 + n)}, peer)
        .Handshake()
        .ClientSends(handshake)
        .ServerSends(handshake)
        .ClientAcks()
        .Close();
    for (int c = 1; c <= 2; ++c)
      Opaque(cap, {pb::Ip(("10.8.2." + std::to_string(10 * n + c)).c_str()), 50500}, peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rc = pb::WriteCaptureFile(argc, argv, "bittorrent", Bittorrent);
  if (!rc) rc = pb::WriteCaptureFile(argc, argv, "bittorrentthreads", PeersRightAfter);
  return rc ? rc : pb::WriteCaptureFile(argc, argv, "bittorrentlifetime", PeerLifetime);
}
