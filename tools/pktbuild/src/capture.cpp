#include "pktbuild/capture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pktbuild {
namespace {

constexpr uint32_t kPcapMagicMicro = 0xA1B2C3D4;
constexpr uint32_t kBlockSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kBlockInterface = 1;
constexpr uint32_t kBlockEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionTsResolution = 9;

uint32_t WireLength(const Record& r) {
  return r.wire_length ? r.wire_length : static_cast<uint32_t>(r.data.size());
}

// A pcapng block: type, total length, body padded to four bytes, total length.
void PutBlock(Bytes& out, uint32_t type, Bytes body) {
  while (body.size() % 4) body.push_back(0);
  auto total = static_cast<uint32_t>(body.size() + 12);
  PutU32Le(out, type);
  PutU32Le(out, total);
  Append(out, body);
  PutU32Le(out, total);
}

}  // namespace

Bytes PcapFile(const std::vector<Record>& records, uint32_t link_type, uint32_t snaplen) {
  Bytes out;
  PutU32Le(out, kPcapMagicMicro);
  PutU16Le(out, 2);
  PutU16Le(out, 4);
  PutU32Le(out, 0);  // time zone
  PutU32Le(out, 0);  // timestamp accuracy
  PutU32Le(out, snaplen);
  PutU32Le(out, link_type);
  for (const Record& r : records) {
    PutU32Le(out, static_cast<uint32_t>(r.usec / 1000000));
    PutU32Le(out, static_cast<uint32_t>(r.usec % 1000000));
    PutU32Le(out, static_cast<uint32_t>(r.data.size()));
    PutU32Le(out, WireLength(r));
    Append(out, r.data);
  }
  return out;
}

Bytes PcapngFile(const std::vector<Record>& records, uint32_t link_type, uint32_t snaplen) {
  return PcapngFile({PcapngInterface{link_type, snaplen, false, records}});
}

Bytes PcapngFile(const std::vector<PcapngInterface>& interfaces) {
  Bytes out;
  Bytes shb;
  PutU32Le(shb, kByteOrderMagic);
  PutU16Le(shb, 1);
  PutU16Le(shb, 0);
  PutU32Le(shb, 0xFFFFFFFF);  // section length not given
  PutU32Le(shb, 0xFFFFFFFF);
  PutBlock(out, kBlockSectionHeader, shb);

  struct Entry {
    uint64_t usec;
    uint32_t interface;
    const Record* record;
  };
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < interfaces.size(); ++i) {
    const PcapngInterface& in = interfaces[i];
    Bytes idb;  // without if_tsresol: microseconds are the default
    PutU16Le(idb, static_cast<uint16_t>(in.link_type));
    PutU16Le(idb, 0);
    PutU32Le(idb, in.snaplen);
    if (in.nanoseconds) {
      PutU16Le(idb, kOptionTsResolution);
      PutU16Le(idb, 1);
      Append(idb, Bytes{9, 0, 0, 0});
      PutU16Le(idb, kOptionEnd);
      PutU16Le(idb, 0);
    }
    PutBlock(out, kBlockInterface, idb);
    for (const Record& r : in.records) entries.push_back({r.usec, i, &r});
  }
  if (interfaces.size() > 1) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.usec < b.usec; });
  }

  for (const Entry& e : entries) {
    const Record& r = *e.record;
    const uint64_t stamp = interfaces[e.interface].nanoseconds ? r.usec * 1000 : r.usec;
    Bytes epb;
    PutU32Le(epb, e.interface);
    PutU32Le(epb, static_cast<uint32_t>(stamp >> 32));
    PutU32Le(epb, static_cast<uint32_t>(stamp));
    PutU32Le(epb, static_cast<uint32_t>(r.data.size()));
    PutU32Le(epb, WireLength(r));
    Append(epb, r.data);
    PutBlock(out, kBlockEnhancedPacket, epb);
  }
  return out;
}

std::vector<size_t> PcapngBlockOffsets(const Bytes& file) {
  std::vector<size_t> offsets;
  size_t at = 0;
  while (file.size() - at >= 12) {
    const uint32_t length = static_cast<uint32_t>(file[at + 4]) | static_cast<uint32_t>(file[at + 5]) << 8 |
                            static_cast<uint32_t>(file[at + 6]) << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
    if (length < 12 || length > file.size() - at) break;
    offsets.push_back(at);
    at += length;
  }
  return offsets;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string CaptureDirectory(int argc, char** argv) {
  if (argc < 2 || !argv[1] || !argv[1][0]) return std::string();
  std::error_code ignored;
  std::filesystem::create_directories(argv[1], ignored);
  return argv[1];
}

Capture::Capture(uint32_t link_type, uint64_t start_usec) : link_type_(link_type), now_(start_usec) {}

void Capture::AddIp(const Bytes& packet) {
  if (link_type_ == kLinkRaw || packet.empty()) {
    AddFrame(packet);
    return;
  }
  bool v6 = packet[0] >> 4 == 6;
  Address src, dst;
  src.v6 = dst.v6 = v6;
  size_t at = v6 ? 8 : 12, n = v6 ? 16 : 4;
  if (packet.size() >= at + 2 * n) {
    std::copy_n(packet.begin() + at, n, src.bytes.begin());
    std::copy_n(packet.begin() + at + n, n, dst.bytes.begin());
  }
  uint16_t type = v6 ? kEtherIpv6 : kEtherIpv4;
  if (link_type_ == kLinkPpp) {
    Bytes frame = ppp_framing_ == kCiscoHdlc ? Bytes{0x0F, 0x00} : Bytes{0xFF, 0x03};
    PutU16(frame, ppp_framing_ == kCiscoHdlc ? type : v6 ? 0x0057 : 0x0021);
    Append(frame, packet);
    AddFrame(frame);
  } else if (link_type_ == kLinkLinuxCooked) {
    AddFrame(LinuxCooked(4, MacFor(src), type, packet));
  } else {
    AddFrame(Ethernet(MacFor(dst), MacFor(src), type, packet, vlans_));
  }
}

void Capture::AddFrame(const Bytes& frame, uint32_t wire_length) {
  records_.push_back({now_, frame, wire_length});
  now_ += step_;
}

TcpConversation::TcpConversation(Capture& capture, const Endpoint& client, const Endpoint& server,
                                 uint32_t client_isn, uint32_t server_isn)
    : capture_(capture), client_{client, client_isn}, server_{server, server_isn} {}

void TcpConversation::Segment(bool from_client, uint8_t flags, const Bytes& payload, Bytes options) {
  Side& me = from_client ? client_ : server_;
  Side& peer = from_client ? server_ : client_;
  TcpFields f;
  f.seq = me.next_seq;
  f.ack = flags & kAck ? peer.next_seq : 0;
  f.flags = flags;
  f.options = std::move(options);
  capture_.AddIp(TcpPacket(me.endpoint, peer.endpoint, f, payload));
  me.next_seq += static_cast<uint32_t>(payload.size()) + (flags & kSyn ? 1 : 0) + (flags & kFin ? 1 : 0);
}

TcpConversation& TcpConversation::Handshake() {
  auto options = [this] {
    Bytes o = TcpMss(mss_);
    Append(o, TcpSackPermitted());
    Append(o, TcpWindowScale(7));
    return o;
  };
  Segment(true, kSyn, {}, options());
  Segment(false, kSyn | kAck, {}, options());
  Segment(true, kAck, {});
  return *this;
}

TcpConversation& TcpConversation::Send(bool from_client, const Bytes& data) {
  size_t mss = mss_ ? mss_ : 1460;
  for (size_t at = 0; at < data.size(); at += mss) {
    size_t n = std::min(mss, data.size() - at);
    uint8_t flags = at + n == data.size() ? kPsh | kAck : kAck;
    Segment(from_client, flags, Bytes(data.begin() + at, data.begin() + at + n));
  }
  return *this;
}

TcpConversation& TcpConversation::ClientSends(const Bytes& data) { return Send(true, data); }
TcpConversation& TcpConversation::ServerSends(const Bytes& data) { return Send(false, data); }

TcpConversation& TcpConversation::ClientAcks() {
  Segment(true, kAck, {});
  return *this;
}

TcpConversation& TcpConversation::ServerAcks() {
  Segment(false, kAck, {});
  return *this;
}

TcpConversation& TcpConversation::Close() {
  Segment(true, kFin | kAck, {});
  Segment(false, kFin | kAck, {});
  Segment(true, kAck, {});
  return *this;
}

TcpConversation& TcpConversation::Reset() {
  Segment(true, kRst | kAck, {});
  return *this;
}

UdpExchange& UdpExchange::ClientSends(const Bytes& data) {
  capture_.AddIp(UdpPacket(client_, server_, data));
  return *this;
}

UdpExchange& UdpExchange::ServerSends(const Bytes& data) {
  capture_.AddIp(UdpPacket(server_, client_, data));
  return *this;
}

}  // namespace pktbuild
