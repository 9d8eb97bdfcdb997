// Crafted captures of the ssh plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

// A TCP connection whose IPv4 packets carry a chosen type-of-service byte
// (the conversation builder always sends 0).
class TosConversation {
 public:
  TosConversation(pb::Capture& cap, const pb::Endpoint& client, const pb::Endpoint& server)
      : cap_(cap), client_(client), server_(server) {}

  TosConversation& Handshake() {
    Segment(true, pb::kSyn, "", 0);
    Segment(false, pb::kSyn | pb::kAck, "", 0);
    Segment(true, pb::kAck, "", 0);
    return *this;
  }
  TosConversation& ClientSends(const std::string& data, uint8_t tos) {
    Segment(true, pb::kPsh | pb::kAck, data, tos);
    return *this;
  }
  TosConversation& ServerSends(const std::string& data, uint8_t tos) {
    Segment(false, pb::kPsh | pb::kAck, data, tos);
    return *this;
  }
  TosConversation& Close() {
    Segment(true, pb::kFin | pb::kAck, "", 0);
    Segment(false, pb::kFin | pb::kAck, "", 0);
    Segment(true, pb::kAck, "", 0);
    return *this;
  }

 private:
  void Segment(bool from_client, uint8_t flags, const std::string& data, uint8_t tos) {
    uint32_t& seq = from_client ? client_seq_ : server_seq_;
    const uint32_t ack = from_client ? server_seq_ : client_seq_;
    pb::TcpFields t;
    t.seq = seq;
    t.ack = (flags & pb::kSyn) && !(flags & pb::kAck) ? 0 : ack;
    t.flags = flags;
    const pb::Endpoint& from = from_client ? client_ : server_;
    const pb::Endpoint& to = from_client ? server_ : client_;
    pb::Ipv4Fields f;
    f.tos = tos;
    cap_.AddIp(pb::Ipv4(from.ip, to.ip, pb::kProtoTcp, pb::Tcp(from, to, t, pb::Text(data)), f));
    seq += static_cast<uint32_t>(data.size()) + ((flags & (pb::kSyn | pb::kFin)) ? 1 : 0);
  }

  pb::Capture& cap_;
  pb::Endpoint client_;
  pb::Endpoint server_;
  uint32_t client_seq_ = 7000;
  uint32_t server_seq_ = 90000;
};

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "ssh", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.50.0.4");
    const pb::Address server = pb::Ip("192.0.2.22");
    const std::string server_banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u2\r\n";
    const std::string client_banner = "SSH-2.0-OpenSSH_9.6\r\n";
    const std::string kexinit = std::string("\x00\x00\x01\x14\x06\x14", 6) + std::string(16, '\x5c') + "curve25519-sha256";
    // Interactive sessions on 22 and on 2222 (low-delay type of service).
    for (uint16_t port : {22, 2222}) {
      TosConversation(cap, {client, static_cast<uint16_t>(50000 + port % 1000)}, {server, port})
          .Handshake()
          .ServerSends(server_banner, 0x10)
          .ClientSends(client_banner, 0x10)
          .ClientSends(kexinit, 0x10)
          .ServerSends(kexinit, 0x10)
          .Close();
    }
    // A file transfer: the client marks its bulk packets for throughput.
    TosConversation(cap, {client, 50100}, {server, 22})
        .Handshake()
        .ServerSends(server_banner, 0x00)
        .ClientSends(client_banner, 0x00)
        .ClientSends(kexinit, 0x00)
        .ServerSends(kexinit, 0x00)
        .ClientSends(std::string(600, '\x3a'), 0x08)
        .Close();
    // Not SSH on 22: a connection whose server opens with another banner.
    TosConversation(cap, {client, 50101}, {server, 22})
        .Handshake()
        .ServerSends("220 mail.example.net ESMTP\r\n", 0x00)
        .Close();
  });
}
