// Capture-file layout, a round trip through libpcap, and scripted conversations.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>

#include "pktbuild/capture.h"

namespace pktbuild {
namespace {

uint32_t Le32(const Bytes& b, size_t i) {
  return static_cast<uint32_t>(b.at(i) | b.at(i + 1) << 8 | b.at(i + 2) << 16 | b.at(i + 3) << 24);
}
uint32_t Be32(const Bytes& b, size_t i) {
  return static_cast<uint32_t>(b.at(i) << 24 | b.at(i + 1) << 16 | b.at(i + 2) << 8 | b.at(i + 3));
}

const std::vector<Record> kTwoRecords = {
    {1700000000123456, {1, 2, 3, 4, 5}, 0},
    {1700000001000001, {9, 9, 9, 9, 9, 9, 9, 9}, 1500},
};

TEST(PcapFile, GlobalHeaderAndRecordHeaders) {
  Bytes f = PcapFile(kTwoRecords, kLinkLinuxCooked, 65535);
  ASSERT_EQ(f.size(), 24u + 16 + 5 + 16 + 8);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 24), (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0xFF, 0xFF, 0, 0, 113, 0, 0, 0}));
  EXPECT_EQ(Le32(f, 24), 1700000000u);  // seconds
  EXPECT_EQ(Le32(f, 28), 123456u);      // microseconds
  EXPECT_EQ(Le32(f, 32), 5u);           // captured
  EXPECT_EQ(Le32(f, 36), 5u);           // on the wire
  EXPECT_EQ(Le32(f, 45 + 4), 1u);
  EXPECT_EQ(Le32(f, 45 + 8), 8u);
  EXPECT_EQ(Le32(f, 45 + 12), 1500u);
}

TEST(PcapngFile, BlockTypesAndLengths) {
  Bytes f = PcapngFile(kTwoRecords, kLinkEthernet, 65535);
  struct Block {
    uint32_t type, length;
  } expected[] = {{0x0A0D0D0A, 28}, {1, 20}, {6, 32 + 8}, {6, 32 + 8}};
  size_t at = 0;
  for (auto& b : expected) {
    ASSERT_LE(at + 12, f.size());
    EXPECT_EQ(Le32(f, at), b.type) << "block at " << at;
    ASSERT_EQ(Le32(f, at + 4), b.length) << "block at " << at;
    EXPECT_EQ(Le32(f, at + b.length - 4), b.length) << "trailing length of block at " << at;
    at += b.length;
  }
  EXPECT_EQ(at, f.size());
  EXPECT_EQ(Le32(f, 8), 0x1A2B3C4Du);           // byte-order magic
  EXPECT_EQ(f[28 + 8], kLinkEthernet);          // IDB link type
  EXPECT_EQ(Le32(f, 48 + 8), 0u);               // EPB interface
  EXPECT_EQ(Le32(f, 48 + 20), 5u);              // captured, before padding
}

// Every record reads back through libpcap with the same time, lengths and bytes.
TEST(CaptureFiles, ReadBackThroughLibpcap) {
  for (bool ng : {false, true}) {
    Bytes file = ng ? PcapngFile(kTwoRecords, kLinkRaw) : PcapFile(kTwoRecords, kLinkRaw);
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    ASSERT_NE(f, nullptr);
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_fopen_offline_with_tstamp_precision(f, PCAP_TSTAMP_PRECISION_MICRO, err);
    ASSERT_NE(p, nullptr) << (ng ? "pcapng: " : "pcap: ") << err;
    EXPECT_EQ(pcap_datalink(p), DLT_RAW);
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    for (const Record& r : kTwoRecords) {
      ASSERT_EQ(pcap_next_ex(p, &h, &data), 1) << pcap_geterr(p);
      EXPECT_EQ(uint64_t(h->ts.tv_sec) * 1000000 + uint64_t(h->ts.tv_usec), r.usec);
      EXPECT_EQ(h->len, r.wire_length ? r.wire_length : r.data.size());
      ASSERT_EQ(h->caplen, r.data.size());
      EXPECT_EQ(Bytes(data, data + h->caplen), r.data);
    }
    EXPECT_EQ(pcap_next_ex(p, &h, &data), PCAP_ERROR_BREAK);
    pcap_close(p);  // closes f too
  }
}

TEST(Capture, FramesIpPacketsForItsLinkType) {
  Bytes ip = UdpPacket({Ip("10.0.0.1"), 1000}, {Ip("10.0.0.2"), 53}, Text("q"));
  struct Case {
    uint32_t link;
    size_t header;
    size_t type_at;  // where the EtherType sits
  } cases[] = {{kLinkEthernet, 14, 12}, {kLinkLinuxCooked, 16, 14}, {kLinkRaw, 0, 0}};
  for (auto& c : cases) {
    Capture cap(c.link, 5000);
    cap.AddIp(ip);
    cap.AddIp(ip);
    ASSERT_EQ(cap.records().size(), 2u);
    const Record& r = cap.records()[0];
    ASSERT_EQ(r.data.size(), c.header + ip.size()) << c.link;
    EXPECT_EQ(Bytes(r.data.begin() + c.header, r.data.end()), ip) << c.link;
    if (c.header) {
      EXPECT_EQ(r.data[c.type_at] << 8 | r.data[c.type_at + 1], kEtherIpv4) << c.link;
    }
    EXPECT_EQ(cap.records()[1].usec - r.usec, 1000u) << c.link;
  }
}

// The fields of a TCP segment in an Ethernet + IPv4 frame.
struct Seg {
  uint32_t seq, ack;
  uint8_t flags;
  size_t payload;
};

Seg Parse(const Bytes& frame) {
  size_t tcp = 14 + (frame.at(14) & 0xF) * 4;
  size_t data = tcp + (frame.at(tcp + 12) >> 4) * 4;
  return {Be32(frame, tcp + 4), Be32(frame, tcp + 8), frame.at(tcp + 13), frame.size() - data};
}

TEST(TcpConversation, SequenceAndAcknowledgementNumbersFollowTheData) {
  Capture cap;
  TcpConversation tcp(cap, {Ip("10.0.0.1"), 40000}, {Ip("10.0.0.2"), 80}, 100, 7000);
  tcp.SetMss(10);
  tcp.Handshake().ClientSends(Bytes(4, 'a')).ServerSends(Bytes(15, 'b')).Close();
  Seg expected[] = {
      {100, 0, kSyn, 0},                // SYN
      {7000, 101, kSyn | kAck, 0},      // SYN/ACK
      {101, 7001, kAck, 0},             // ACK
      {101, 7001, kPsh | kAck, 4},      // client data
      {7001, 105, kAck, 10},            // server data, split at the MSS
      {7011, 105, kPsh | kAck, 5},      //
      {105, 7016, kFin | kAck, 0},      // client FIN
      {7016, 106, kFin | kAck, 0},      // server FIN
      {106, 7017, kAck, 0},             // last ACK
  };
  ASSERT_EQ(cap.records().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    Seg s = Parse(cap.records()[i].data);
    EXPECT_EQ(s.seq, expected[i].seq) << "segment " << i;
    EXPECT_EQ(s.ack, expected[i].ack) << "segment " << i;
    EXPECT_EQ(s.flags, expected[i].flags) << "segment " << i;
    EXPECT_EQ(s.payload, expected[i].payload) << "segment " << i;
  }
}

TEST(UdpExchange, DatagramsGoBothWays) {
  Capture cap(kLinkRaw);
  UdpExchange(cap, {Ip("fd00::1"), 5353}, {Ip("fd00::2"), 53}).ClientSends(Text("q")).ServerSends(Text("answer"));
  ASSERT_EQ(cap.records().size(), 2u);
  const Bytes& reply = cap.records()[1].data;
  ASSERT_EQ(reply.size(), 40u + 8 + 6);
  EXPECT_EQ(reply[40] << 8 | reply[41], 53);  // from the server port
  EXPECT_EQ(reply[42] << 8 | reply[43], 5353);
}

}  // namespace
}  // namespace pktbuild
