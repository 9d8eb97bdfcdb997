// Capture files (classic pcap and pcapng) and scripted conversations.
//
//   Capture cap;                                  // Ethernet, pcap and pcapng alike
//   TcpConversation http(cap, {Ip("10.0.0.1"), 40000}, {Ip("10.0.0.2"), 80});
//   http.Handshake().ClientSends(Text("GET / HTTP/1.1\r\n\r\n")).ServerSends(Text("HTTP/1.1 200 OK\r\n\r\n")).Close();
//   cap.WritePcap("/tmp/http.pcap");
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pktbuild/packet.h"

namespace pktbuild {

enum LinkType : uint32_t {
  kLinkEthernet = 1,
  kLinkPpp = 9,  // PPP in HDLC-like framing, or Cisco HDLC (SetPppFraming)
  kLinkRaw = 101,  // the frame is an IPv4 or IPv6 packet
  kLinkLinuxCooked = 113,
};

struct Record {
  uint64_t usec = 0;         // microseconds since 1970
  Bytes data;                // the captured bytes
  uint32_t wire_length = 0;  // bytes on the wire; 0 means data.size()
};

// Whole files, little-endian, microsecond timestamps.
Bytes PcapFile(const std::vector<Record>& records, uint32_t link_type, uint32_t snaplen = 262144);
// One section header, one interface, one enhanced packet block per record.
Bytes PcapngFile(const std::vector<Record>& records, uint32_t link_type, uint32_t snaplen = 262144);

// One interface of a pcapng file and the records captured on it.
struct PcapngInterface {
  uint32_t link_type = kLinkEthernet;
  uint32_t snaplen = 262144;
  bool nanoseconds = false;  // an if_tsresol option of 10^-9 s (else the default microseconds)
  std::vector<Record> records;
};
// One section header, an interface description per interface, and their
// records as enhanced packet blocks: one interface's in their order,
// several interfaces' merged in time order (records of the same time in
// the order of their interfaces).
Bytes PcapngFile(const std::vector<PcapngInterface>& interfaces);
// The file offset of each block of a little-endian pcapng file, in order,
// as far as their lengths lead.
std::vector<size_t> PcapngBlockOffsets(const Bytes& file);
// False when the file cannot be written completely.
bool WriteFile(const std::string& path, const Bytes& bytes);

// The output directory of a captures program, argv[1], created when
// missing; empty when no argument was given.
std::string CaptureDirectory(int argc, char** argv);

// An ordered list of frames on one link, with a clock.
class Capture {
 public:
  static constexpr uint64_t kDefaultStart = 1700000000000000;  // 2023-11-14 22:13:20 UTC

  explicit Capture(uint32_t link_type = kLinkEthernet, uint64_t start_usec = kDefaultStart);

  // 802.1Q tags for the Ethernet frames added from now on.
  void SetVlans(std::vector<uint16_t> ids) { vlans_ = std::move(ids); }
  // How AddIp frames packets on a kLinkPpp capture: 0xFF 0x03 and the PPP
  // protocol (the default), or Cisco HDLC's address 0x0F, control and
  // ethertype.
  enum PppFraming { kHdlcLike, kCiscoHdlc };
  void SetPppFraming(PppFraming framing) { ppp_framing_ = framing; }
  // Microseconds the clock moves after each frame (default 1000).
  void SetStep(uint64_t usec) { step_ = usec; }
  void Advance(uint64_t usec) { now_ += usec; }
  // Sets the clock, also backwards: captures merged from several taps.
  void SetTime(uint64_t usec) { now_ = usec; }
  uint64_t now() const { return now_; }

  // An IPv4 or IPv6 packet, framed for the link type: Ethernet between the
  // MACs of its two addresses, Linux cooked from the source's MAC, or bare.
  void AddIp(const Bytes& packet);
  // A frame exactly as given (ARP, odd link-layer content).
  void AddFrame(const Bytes& frame, uint32_t wire_length = 0);

  const std::vector<Record>& records() const { return records_; }
  uint32_t link_type() const { return link_type_; }
  Bytes Pcap() const { return PcapFile(records_, link_type_); }
  Bytes Pcapng() const { return PcapngFile(records_, link_type_); }
  bool WritePcap(const std::string& path) const { return WriteFile(path, Pcap()); }
  bool WritePcapng(const std::string& path) const { return WriteFile(path, Pcapng()); }

 private:
  uint32_t link_type_;
  uint64_t now_;
  uint64_t step_ = 1000;
  std::vector<uint16_t> vlans_;
  PppFraming ppp_framing_ = kHdlcLike;
  std::vector<Record> records_;
};

// A TCP connection whose segments carry consistent sequence and
// acknowledgement numbers. Data longer than the MSS goes out in several
// segments, the last with PSH.
class TcpConversation {
 public:
  TcpConversation(Capture& capture, const Endpoint& client, const Endpoint& server, uint32_t client_isn = 1000,
                  uint32_t server_isn = 50000);

  // SYN (with MSS, SACK-permitted and window scale), SYN/ACK, ACK.
  TcpConversation& Handshake();
  TcpConversation& ClientSends(const Bytes& data);
  TcpConversation& ServerSends(const Bytes& data);
  // A bare ACK from one side, acknowledging everything received.
  TcpConversation& ClientAcks();
  TcpConversation& ServerAcks();
  // Client FIN, server FIN/ACK, client ACK.
  TcpConversation& Close();
  // A RST from the client.
  TcpConversation& Reset();

  void SetMss(uint16_t mss) { mss_ = mss; }

 private:
  struct Side {
    Endpoint endpoint;
    uint32_t next_seq;
  };
  void Segment(bool from_client, uint8_t flags, const Bytes& payload, Bytes options = {});
  TcpConversation& Send(bool from_client, const Bytes& data);

  Capture& capture_;
  Side client_;
  Side server_;
  uint16_t mss_ = 1460;
};

// Datagrams both ways between two UDP endpoints.
class UdpExchange {
 public:
  UdpExchange(Capture& capture, const Endpoint& client, const Endpoint& server)
      : capture_(capture), client_(client), server_(server) {}
  UdpExchange& ClientSends(const Bytes& data);
  UdpExchange& ServerSends(const Bytes& data);

 private:
  Capture& capture_;
  Endpoint client_;
  Endpoint server_;
};

}  // namespace pktbuild
