// Record-layer detection, the TLS and SSLv2 header tests, the TLS record
// rules (change cipher fields, alerts, application data) and SSLv2 records.
#include <gtest/gtest.h>

#include "cert_walk.h"
#include "testkit/tls_test_util.h"

namespace zorv {
namespace tls {
namespace {

using namespace test;

FlowBuffer& Holding(FlowBuffer& b, const Bytes& bytes) {
  if (!bytes.empty()) {
    EXPECT_TRUE(b.Append(bytes.data(), bytes.size()));
  }
  return b;
}

Bytes Sslv2ClientHello(uint16_t version = 0x0301, const Bytes& session_id = "", int extra = 0) {
  Bytes specs = Bytes("\x01\x00\x80\x07\x00\xC0", 6);
  Bytes challenge(16, 'c');
  Bytes body = U8(1) + U16(version) + U16(static_cast<uint32_t>(specs.size())) +
               U16(static_cast<uint32_t>(session_id.size())) + U16(static_cast<uint32_t>(challenge.size())) + specs +
               session_id + challenge;
  return U16(0x8000 | static_cast<uint32_t>(body.size() + extra)) + body;
}

Bytes Sslv2ServerHello(const Bytes& cert) {
  Bytes specs = Bytes("\x01\x00\x80", 3);
  Bytes connection_id(16, 'i');
  Bytes body = U8(4) + U8(0) + U8(1) + U16(0x0002) + U16(static_cast<uint32_t>(cert.size())) +
               U16(static_cast<uint32_t>(specs.size())) + U16(static_cast<uint32_t>(connection_id.size())) + cert +
               specs + connection_id;
  return U16(0x8000 | static_cast<uint32_t>(body.size())) + body;
}

TEST(RecordHeaderTest, VersionsAndContentTypes) {
  const struct {
    uint8_t type, major, minor;
    uint32_t result;
  } cases[] = {
      {22, 3, 0, 22}, {22, 3, 1, 22}, {22, 3, 3, 22}, {20, 2, 0, 20}, {23, 3, 2, 23}, {21, 3, 3, 21},
      {22, 2, 1, 255}, {22, 3, 4, 255}, {22, 1, 0, 255}, {22, 4, 0, 255}, {19, 3, 3, 255}, {24, 3, 3, 255},
  };
  for (const auto& c : cases) {
    FlowBuffer b;
    uint64_t length = 0;
    EXPECT_EQ(ParseTlsHeader(Holding(b, U8(c.type) + U8(c.major) + U8(c.minor) + U16(0x1234)), 0, length), c.result);
    if (c.result != 255) {
      EXPECT_EQ(length, 0x1234u);
    }
  }
  FlowBuffer b;
  uint64_t length = 0;
  EXPECT_EQ(ParseTlsHeader(Holding(b, "\x16\x03\x03\x00"), 0, length), kHeaderIncomplete);
  EXPECT_EQ(ParseTlsHeader(b, 10, length), kHeaderIncomplete);  // past the end
}

TEST(RecordHeaderTest, Sslv2HeaderForms) {
  uint64_t hl = 0, rl = 0, pad = 0;
  FlowBuffer two;
  EXPECT_EQ(ParseSslv2Header(Holding(two, Bytes("\x81\x02\x01\x00\x02", 5)), 0, hl, rl, pad), 1u);
  EXPECT_EQ(hl, 2u);
  EXPECT_EQ(rl, 0x102u);
  EXPECT_EQ(pad, 0u);
  FlowBuffer three;
  EXPECT_EQ(ParseSslv2Header(Holding(three, Bytes("\x41\x02\x07\x04\x00\x02", 6)), 0, hl, rl, pad), 4u);
  EXPECT_EQ(hl, 3u);
  EXPECT_EQ(rl, 0x102u);
  EXPECT_EQ(pad, 7u);
  FlowBuffer bad_type, short_one;
  EXPECT_EQ(ParseSslv2Header(Holding(bad_type, Bytes("\x80\x10\x09\x00\x00", 5)), 0, hl, rl, pad), kHeaderInvalid);
  EXPECT_EQ(ParseSslv2Header(Holding(short_one, Bytes("\x80\x10\x01\x00", 4)), 0, hl, rl, pad), kHeaderIncomplete);
}

TEST(RecordHeaderTest, DetectRecordLayer) {
  const Bytes client_hello = RecordBytes(22, Message(1, ClientHelloBody(TypicalClientExtensions())));
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t result;
  } cases[] = {
      {"client hello", client_hello, kDetectTls},
      {"one byte", client_hello.substr(0, 1), kDetectMore},
      {"four bytes", client_hello.substr(0, 4), kDetectMore},
      {"header only", client_hello.substr(0, 5), kDetectMore},
      {"server hello first", RecordBytes(22, Message(2, ServerHelloBody(""))), kDetectNotTls},
      {"change cipher fields first", RecordBytes(20, U8(1)), kDetectNotTls},
      {"alert first", RecordBytes(21, U16(0x0228)), kDetectNotTls},
      {"application data first", RecordBytes(23, "data"), kDetectNotTls},
      {"empty handshake record", RecordBytes(22, "") + RecordBytes(22, Message(1, ClientHelloBody(""))), kDetectNotTls},
      {"empty handshake record alone", RecordBytes(22, ""), kDetectMore},  // could still be an SSLv2 header
      {"http request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", kDetectNotTls},
      {"sslv2 client hello", Sslv2ClientHello(), kDetectSslv2},
      {"sslv2 client hello, version 2", Sslv2ClientHello(0x0002), kDetectSslv2},
      {"sslv2 client hello cut", Sslv2ClientHello().substr(0, 8), kDetectMore},
      {"sslv2 bad version", Sslv2ClientHello(0x0304), kDetectNotTls},
      {"sslv2 lengths that do not add up", Sslv2ClientHello(0x0301, "", 1), kDetectNotTls},
      {"two bytes", "\x80\x2e", kDetectMore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowBuffer b;
    EXPECT_EQ(DetectRecordLayer(Holding(b, c.bytes), 0), c.result);
  }
}

TEST(RecordHeaderTest, DetectAtAnOffset) {
  FlowBuffer b;
  Holding(b, "junk" + RecordBytes(22, Message(1, ClientHelloBody(""))));
  EXPECT_EQ(DetectRecordLayer(b, 4), kDetectTls);
  EXPECT_EQ(DetectRecordLayer(b, 1000), kDetectMore);
}

class TlsRecordTest : public ::testing::Test, public Connection<TlsRecord> {};

TEST_F(TlsRecordTest, ChangeCipherSpecRightAfterTheServerHello) {
  ASSERT_EQ(client.Feed(RecordBytes(22, Message(1, ClientHelloBody("")))), kComplete);
  ASSERT_EQ(server.Feed(RecordBytes(22, Message(2, ServerHelloBody(""))) + RecordBytes(20, U8(1))), kComplete);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1, 2, 4}));
  // The encrypted Finished is skipped without a look inside, also when it
  // arrives in pieces.
  EXPECT_EQ(server.FeedInPieces(RecordBytes(22, Bytes(40, '\x0b')), 3), kComplete);
  EXPECT_EQ(server_record.Position(), server.buffer.End());
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(TlsRecordTest, ChangeCipherSpecBeforeTheServerHelloIsOutOfOrder) {
  ASSERT_EQ(client.Feed(RecordBytes(22, Message(1, ClientHelloBody("")))), kComplete);
  EXPECT_EQ(client.Feed(RecordBytes(20, U8(1))), kOutOfOrder);
}

TEST_F(TlsRecordTest, ApplicationDataRules) {
  ASSERT_EQ(client.Feed(RecordBytes(22, Message(1, ClientHelloBody("")))), kComplete);
  EXPECT_EQ(client.Feed(RecordBytes(23, "early")), kOutOfOrder);
}

TEST_F(TlsRecordTest, ApplicationDataRaisesItsEventOnce) {
  state.event_state = kEventServerHelloDone;
  const Bytes data = RecordBytes(23, Bytes(50, 'a')) + RecordBytes(23, Bytes(30, 'b'));
  EXPECT_EQ(server.Feed(data.substr(0, 20)), kMoreData);
  EXPECT_EQ(server.buffer.read_position, 5u);
  EXPECT_EQ(server.Feed(data.substr(20)), kComplete);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{5}));
  EXPECT_EQ(state.application_data_runs, 3);
}

TEST_F(TlsRecordTest, AlertsWaitForTheirBytes) {
  state.event_state = kEventClientHello;
  EXPECT_EQ(client.Feed(RecordBytes(21, U16(0x0250)).substr(0, 6)), kMoreData);
  EXPECT_EQ(client.Feed(RecordBytes(21, U16(0x0250)).substr(6)), kComplete);
  EXPECT_EQ(client_record.Position(), 7u);
}

TEST_F(TlsRecordTest, HeaderCutAcrossSegmentsIsKept) {
  const Bytes hello = RecordBytes(22, Message(1, ClientHelloBody(TypicalClientExtensions())));
  EXPECT_EQ(client.Feed(hello.substr(0, 3)), kKeepData);
  EXPECT_EQ(client.buffer.read_position, 0u);
  EXPECT_EQ(client.Feed(hello.substr(3, 40)), kKeepData);  // inside the fixed hello fields
  EXPECT_EQ(client.Feed(hello.substr(43)), kComplete);
  EXPECT_EQ(Std(state.server_name), "www.example.com");
}

TEST_F(TlsRecordTest, BadHeaderAfterTheHandshakeIsNotTls) {
  state.event_state = kEventServerHelloDone;
  EXPECT_EQ(server.Feed("HTTP/1.1 200 OK\r\n"), kNotTls);
}

TEST_F(TlsRecordTest, MessageSpanningRecordsHasABoundedCopy) {
  // A handshake message that claims 16 MiB and keeps coming in records.
  state.event_state = kEventClientHello;
  Bytes start = RecordBytes(22, U8(11) + U24(0xFFFFFF) + Bytes(1000, 'c'));
  EXPECT_EQ(server.Feed(start), kComplete);
  EXPECT_TRUE(server_record.Reassembling());
  uint32_t r = kComplete;
  for (int i = 0; i < 100 && r == kComplete; ++i) r = server.Feed(RecordBytes(22, Bytes(16000, 'c')));
  EXPECT_EQ(r, kNotTls);
}

class Sslv2RecordTest : public ::testing::Test, public Connection<Sslv2Record> {};

TEST_F(Sslv2RecordTest, ClientAndServerHello) {
  ASSERT_EQ(client.FeedInPieces(Sslv2ClientHello(0x0301, Bytes(16, 'S')), 5), kComplete);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1}));
  EXPECT_EQ(Std(state.session_id), Bytes(16, 'S'));
  ASSERT_EQ(server.FeedInPieces(Sslv2ServerHello(Certificate()), 13), kComplete);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(state.names_at_certificate, "www.example.com");
  EXPECT_EQ(state.attributes.size(), 5u);
  // Anything after the SERVER-HELLO (a CLIENT-MASTER-KEY) ends it.
  EXPECT_EQ(client.Feed(U16(0x8000 | 5) + U8(2) + Bytes(4, 'k')), kNotTls);
}

TEST_F(Sslv2RecordTest, ServerAnswersInTls) {
  ASSERT_EQ(client.Feed(Sslv2ClientHello()), kComplete);
  const Bytes answer = RecordBytes(22, Message(2, ServerHelloBody("")));
  EXPECT_EQ(server.Feed(answer.substr(0, 6)), kKeepData);
  EXPECT_EQ(server.Feed(answer.substr(6)), kSwitchToTls);
}

TEST_F(Sslv2RecordTest, OrderAndLengthFaults) {
  const struct {
    const char* name;
    uint32_t state;
    Bytes bytes;
    uint32_t result;
  } cases[] = {
      {"second client hello", kEventClientHello, Sslv2ClientHello(), kNotTls},
      {"server hello first", kNoEvent, Sslv2ServerHello(Certificate()), kNotTls},
      {"client hello lengths", kNoEvent, Sslv2ClientHello(0x0301, "", 2) + "xx", kNotTls},
      {"unknown message", kNoEvent, U16(0x8003) + U8(7) + "ab", kNotTls},
      {"bad type", kNoEvent, U16(0x8003) + U8(9) + "ab", kNotTls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    state.event_state = c.state;
    Sslv2Record record(&state);
    Direction d(&record, 0);
    EXPECT_EQ(d.Feed(c.bytes), c.result);
  }
}

TEST_F(Sslv2RecordTest, ABrokenCertificateMakesTheStreamNotTls) {
  ASSERT_EQ(client.Feed(Sslv2ClientHello()), kComplete);
  EXPECT_EQ(server.Feed(Sslv2ServerHello("not a certificate")), kNotTls);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(state.certificate.common_name.length, 0u);
}

TEST_F(Sslv2RecordTest, AResumedSessionSendsNoCertificate) {
  ASSERT_EQ(client.Feed(Sslv2ClientHello()), kComplete);
  EXPECT_EQ(server.Feed(Sslv2ServerHello("")), kComplete);
  EXPECT_EQ(state.events, (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(Sslv2RecordTest, EveryCutWaitsUntilTheSessionId) {
  // The challenge itself is not needed.
  const Bytes hello = Sslv2ClientHello(0x0301, Bytes(16, 'S'));
  const size_t needed = hello.size() - 16;
  for (size_t n = 1; n < hello.size(); ++n) {
    RecordingState state;
    Sslv2Record record(&state);
    Direction d(&record, 0);
    EXPECT_EQ(d.Feed(hello.substr(0, n)), n < needed ? kKeepData : kComplete) << n;
    EXPECT_EQ(state.events.size(), n < needed ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tls
}  // namespace zorv
