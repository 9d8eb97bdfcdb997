// Handshake messages read through the TLS record layer: a TLS 1.2
// handshake built byte by byte, fed whole, cut into TCP segments and cut
// into records; the per-message rules; damaged and truncated messages.
#include <gtest/gtest.h>

#include <memory>

#include "testkit/tls_test_util.h"

namespace zorv {
namespace tls {
namespace {

using namespace test;

constexpr uint8_t kClient = 0;
constexpr uint8_t kServer = 1;

Bytes ClientFlight(const Bytes& extensions = TypicalClientExtensions()) {
  return RecordBytes(22, Message(1, ClientHelloBody(extensions)));
}

Bytes ServerHandshake(const Bytes& after_certificate = "") {
  return Message(2, ServerHelloBody(AlpnExtension({"h2", "http/1.1"}) + Extension(65281, U8(0)))) +
         Message(11, CertificateBody({Certificate(), Certificate(CertFields{.subject = Name({{kOidCn, "intermediate"}})})})) +
         after_certificate + Message(12, Bytes(40, 'k')) + Message(14, "");
}

class HandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuple_.src = IpAddr(0, 0x0A000001);
    tuple_.dst = IpAddr(0, 0x0A000002);
    Reset();
  }
  void Reset() { c_ = std::make_unique<Connection<TlsRecord>>(&tuple_); }

  // The ClientHello, then the server's handshake as the given records, in
  // segments of `segment` bytes.
  uint32_t Run(const Bytes& server_records, size_t segment = 1 << 20) {
    EXPECT_EQ(c_->client.Feed(ClientFlight()), kComplete);
    return c_->server.FeedInPieces(server_records, segment);
  }

  void ExpectFullHandshake() {
    EXPECT_EQ(c_->state.events, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Std(c_->state.server_name), "www.example.com");
    EXPECT_EQ(Std(c_->state.alpn), "h2");
    EXPECT_EQ(c_->state.cipher_suite, 0xC02F);
    EXPECT_EQ(c_->state.compression_method, 0);
    EXPECT_EQ(Std(c_->state.server_random), Random('R'));
    EXPECT_EQ(c_->state.names_at_certificate, "www.example.com");
    EXPECT_EQ(c_->state.certificate.version, 3);
    EXPECT_TRUE(c_->state.certificate_seen);
    EXPECT_EQ(c_->server.buffer.End(), c_->server_record.Position());
    EXPECT_FALSE(c_->server_record.Reassembling());
  }

  Tuple tuple_;
  std::unique_ptr<Connection<TlsRecord>> c_;
};

TEST_F(HandshakeTest, ClientHelloWithServerNameAndOffers) {
  ASSERT_EQ(c_->client.Feed(ClientFlight()), kComplete);
  EXPECT_EQ(c_->state.events, (std::vector<uint32_t>{1}));
  EXPECT_EQ(c_->state.client_direction, kClient);
  EXPECT_EQ(Std(c_->state.server_name), "www.example.com");
  EXPECT_EQ(Text(c_->state.current_name), "www.example.com");
  EXPECT_EQ(Std(c_->state.session_id), Random('a'));
  EXPECT_TRUE(c_->state.session_id_present);
  EXPECT_FALSE(c_->state.session_ticket_offered);  // an empty ticket extension
  EXPECT_EQ(Std(c_->state.alpn), "");                    // the client's offer is not read
  EXPECT_EQ(c_->state.attributes, (std::vector<Attr>{{kColumnHostname, "www.example.com"},
                                                  {kColumnHost, "www.example.com"},
                                                  {kColumnServerName, "www.example.com"}}));
}

TEST_F(HandshakeTest, WholeServerFlightInOneRecord) {
  ASSERT_EQ(Run(RecordBytes(22, ServerHandshake())), kComplete);
  ExpectFullHandshake();
  EXPECT_EQ(Std(c_->state.session_id), Random('a'));  // the base keeps the client's offer
  EXPECT_EQ(c_->state.attributes.size(), 8u);
  EXPECT_EQ(c_->state.attributes[3], (Attr{kColumnHostname, "www.example.com"}));
  EXPECT_EQ(c_->state.attributes[6], (Attr{kColumnOrgName, "Example Org"}));
  EXPECT_EQ(c_->state.attributes[7], (Attr{kColumnOrgUnit, "Web"}));
}

TEST_F(HandshakeTest, CutIntoSegmentsOfEverySize) {
  for (size_t segment : {1, 2, 3, 5, 7, 64, 333}) {
    SCOPED_TRACE(segment);
    Reset();
    Run(RecordBytes(22, ServerHandshake()), segment);
    ExpectFullHandshake();
  }
}

TEST_F(HandshakeTest, MessagesContinuedInLaterRecords) {
  // Record bodies of every small size: message headers, hello fields and
  // the certificate cut at every kind of place; then also cut into segments.
  for (size_t body : {1, 2, 3, 4, 5, 17, 100, 1000}) {
    for (size_t segment : {size_t{1} << 20, size_t{1}, size_t{6}, size_t{200}}) {
      SCOPED_TRACE(testing::Message() << "record body " << body << " segment " << segment);
      Reset();
      EXPECT_EQ(Run(InRecords(ServerHandshake(), body), segment), kComplete);
      ExpectFullHandshake();
    }
  }
}

TEST_F(HandshakeTest, ClientHelloCutIntoRecordsAndSegments) {
  for (size_t body : {1, 3, 50}) {
    RecordingState state;
    TlsRecord record(&state);
    Direction d(&record, kClient);
    EXPECT_EQ(d.FeedInPieces(InRecords(Message(1, ClientHelloBody(TypicalClientExtensions())), body), 7), kComplete);
    EXPECT_EQ(state.events, (std::vector<uint32_t>{1}));
    EXPECT_EQ(Std(state.server_name), "www.example.com");
    EXPECT_EQ(Std(state.session_id), Random('a'));
  }
}

TEST_F(HandshakeTest, AbbreviatedAndFinishedHandshake) {
  // Change cipher fields, an encrypted Finished that is not looked into,
  // application data in both directions.
  Bytes flight = RecordBytes(22, ServerHandshake()) + RecordBytes(20, U8(1)) + RecordBytes(22, Bytes(40, '\x99')) +
                 RecordBytes(23, Bytes(100, 'x')) + RecordBytes(23, Bytes(10, 'y'));
  EXPECT_EQ(c_->client.Feed(ClientFlight()), kComplete);
  EXPECT_EQ(c_->server.FeedInPieces(RecordBytes(22, ServerHandshake()), 9), kComplete);
  EXPECT_EQ(c_->client.Feed(RecordBytes(22, Message(16, Bytes(66, 'c'))) + RecordBytes(20, U8(1)) +
                            RecordBytes(22, Bytes(40, '\x01'))),
            kComplete);
  EXPECT_EQ(c_->server.FeedInPieces(flight.substr(RecordBytes(22, ServerHandshake()).size()), 9), kComplete);
  EXPECT_EQ(c_->state.events, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_GE(c_->state.application_data_runs, 2);
}

TEST_F(HandshakeTest, UnknownMessagesAfterTheServerHelloAreSkipped) {
  Bytes status = Message(22, U8(1) + U24(20) + Bytes(20, 'o'));  // CertificateStatus
  EXPECT_EQ(Run(RecordBytes(22, ServerHandshake(status))), kComplete);
  ExpectFullHandshake();

  RecordingState fresh;
  TlsRecord record(&fresh);
  Direction d(&record, kServer);
  fresh.event_state = kEventClientHello;
  fresh.client_direction = kClient;
  EXPECT_EQ(d.Feed(RecordBytes(22, Message(2, ServerHelloBody("")) + Message(4, Bytes(10, 't')) + Message(14, ""))),
            kComplete);
  EXPECT_EQ(fresh.events, (std::vector<uint32_t>{2, 4}));
}

TEST_F(HandshakeTest, ClientCertificateIsSkippedAndTheClientGoesOn) {
  c_->state.event_state = kEventServerHelloDone;
  c_->state.client_direction = kClient;
  Bytes client = Message(11, CertificateBody({Certificate(CertFields{.subject = Name({{kOidCn, "client"}})})})) +
                 Message(16, Bytes(66, 'c')) + Message(15, Bytes(72, 'v'));
  EXPECT_EQ(c_->client.FeedInPieces(InRecords(client, 30), 11), kComplete);
  EXPECT_FALSE(c_->state.certificate_seen);
  EXPECT_EQ(c_->state.certificate.common_name.length, 0u);
  EXPECT_EQ(c_->client_record.Position(), c_->client.buffer.End());
  EXPECT_EQ(c_->client.Feed(RecordBytes(20, U8(1))), kComplete);
}

TEST_F(HandshakeTest, AFirstCertificateThatDoesNotReadMakesTheStreamNotTls) {
  Bytes broken = Certificate(CertFields{.validity = Validity("2401", "341231235959Z")});
  Bytes flight = Message(2, ServerHelloBody("")) + Message(11, CertificateBody({broken, Certificate()})) + Message(14, "");
  EXPECT_EQ(Run(RecordBytes(22, flight)), kNotTls);
  EXPECT_EQ(c_->state.events, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(c_->state.certificate_seen);
  EXPECT_EQ(c_->state.certificate.common_name.length, 0u);
  EXPECT_EQ(c_->state.certificate.issuer_common_name.length, 0u);
  EXPECT_EQ(c_->state.attributes.size(), 3u);  // only the ClientHello's
}

TEST_F(HandshakeTest, ServerNameEntries) {
  const struct {
    const char* name;
    Bytes extension;
    const char* server_name;
  } cases[] = {
      {"second entry is the host name", SniExtension({{1, "other"}, {0, "host.example"}}), "host.example"},
      {"a second host name is ignored", SniExtension({{0, "one.example"}, {0, "two.example"}}), "one.example"},
      {"empty list", Extension(0, U16(0)), ""},
      {"no host name", SniExtension({{7, "x"}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    TlsRecord record(&state);
    Direction d(&record, kClient);
    EXPECT_EQ(d.Feed(RecordBytes(22, Message(1, ClientHelloBody(c.extension)))), kComplete);
    EXPECT_EQ(state.events, (std::vector<uint32_t>{1}));
    EXPECT_EQ(Std(state.server_name), c.server_name);
  }
}

TEST_F(HandshakeTest, ClientHelloVariants) {
  {
    RecordingState state;
    TlsRecord record(&state);
    Direction d(&record, kClient);
    EXPECT_EQ(d.Feed(RecordBytes(22, Message(1, ClientHelloBody("", "")))), kComplete);  // ends after compression
    EXPECT_EQ(state.events, (std::vector<uint32_t>{1}));
    EXPECT_EQ(Std(state.server_name), "");
    EXPECT_FALSE(state.session_id_present);
  }
  {
    RecordingState state;
    TlsRecord record(&state);
    Direction d(&record, kClient);
    EXPECT_EQ(d.Feed(RecordBytes(22, Message(1, ClientHelloBody(Extension(35, Bytes(16, 't')))))), kComplete);
    EXPECT_TRUE(state.session_ticket_offered);
  }
  {
    RecordingState state;  // no metadata wanted: names stored, nothing dispatched
    state.metadata = false;
    TlsRecord record(&state);
    Direction d(&record, kClient);
    EXPECT_EQ(d.Feed(ClientFlight()), kComplete);
    EXPECT_EQ(Std(state.server_name), "www.example.com");
    EXPECT_TRUE(state.attributes.empty());
  }
}

TEST_F(HandshakeTest, ServerHelloVariants) {
  const struct {
    const char* name;
    Bytes body;
    uint32_t result;
    const char* alpn;
  } cases[] = {
      {"extensions length past the message", ServerHelloBody("") + U16(50) + AlpnExtension({"h2"}), kComplete, ""},
      {"extensions length of one byte", ServerHelloBody("") + U8(0), kComplete, ""},
      {"ALPN list past its extension", ServerHelloBody(Extension(16, U16(9) + U8(2) + "h2")), kNotTls, ""},
      {"ALPN entry past its list", ServerHelloBody(Extension(16, U16(3) + U8(5) + "h2")), kNotTls, ""},
      {"ALPN of one byte", ServerHelloBody(Extension(16, U8(0))), kNotTls, ""},
      {"first ALPN name only", ServerHelloBody(AlpnExtension({"http/1.1", "h2"})), kComplete, "http/1.1"},
      {"session id past the message", U16(0x0303) + Random('R') + U8(33) + Bytes(32, 's'), kNotTls, ""},
      {"shorter than its fixed fields", U16(0x0303) + Random('R'), kNotTls, ""},
      {"no compression method", U16(0x0303) + Random('R') + U8(0) + U16(0x002F), kNotTls, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    state.event_state = kEventClientHello;
    TlsRecord record(&state);
    Direction d(&record, kServer);
    EXPECT_EQ(d.Feed(RecordBytes(22, Message(2, c.body))), c.result);
    EXPECT_EQ(Std(state.alpn), c.alpn);
    EXPECT_EQ(state.events.size(), c.result == kComplete ? 1u : 0u);
  }
}

TEST_F(HandshakeTest, OrderAndLengthFaults) {
  const struct {
    const char* name;
    uint32_t state;
    uint8_t direction;
    Bytes handshake;
    uint32_t result;
  } cases[] = {
      {"hello done with a body", kEventCertificate, kServer, Message(14, "x"), kOutOfOrder},
      {"hello done from the client", kEventCertificate, kClient, Message(14, ""), kOutOfOrder},
      {"unknown type before the server hello", kEventClientHello, kServer, Message(22, "abc"), kOutOfOrder},
      {"unknown type first", kNoEvent, kClient, Message(99, ""), kOutOfOrder},
      {"certificate longer than its message", kEventServerHello, kServer,
       Message(11, U24(10) + U24(7) + Bytes(5, 'c')), kNotTls},
      {"certificate length cut", kEventServerHello, kServer, Message(11, U24(2) + U16(0)), kNotTls},
      {"client hello cipher list too long", kNoEvent, kClient,
       Message(1, U16(0x0303) + Random('A') + U8(0) + U16(200) + U16(0x002F)), kNotTls},
      {"client hello compression list too long", kNoEvent, kClient,
       Message(1, U16(0x0303) + Random('A') + U8(0) + U16(2) + U16(0x002F) + U8(9) + U8(0)), kNotTls},
      {"client hello extensions too long", kNoEvent, kClient, Message(1, ClientHelloBody("") + U16(8) + U16(0)), kNotTls},
      {"extension past the message", kNoEvent, kClient, Message(1, ClientHelloBody(U16(0) + U16(30) + U16(0))),
       kNotTls},
      {"extension header cut", kNoEvent, kClient, Message(1, ClientHelloBody(U16(0))), kNotTls},
      {"server name list too long", kNoEvent, kClient, Message(1, ClientHelloBody(Extension(0, U16(30) + U8(0)))),
       kNotTls},
      {"server name entry too long", kNoEvent, kClient,
       Message(1, ClientHelloBody(Extension(0, U16(4) + U8(0) + U16(20) + "a"))), kNotTls},
      {"server name of one byte", kNoEvent, kClient, Message(1, ClientHelloBody(Extension(0, U8(0)))), kNotTls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingState state;
    state.event_state = c.state;
    TlsRecord record(&state);
    Direction d(&record, c.direction);
    EXPECT_EQ(d.Feed(RecordBytes(22, c.handshake)), c.result);
    EXPECT_TRUE(state.events.empty());
  }
}

TEST_F(HandshakeTest, TruncatedFlightsWaitAndNeverReadPastTheBuffer) {
  // Only a prefix of the bytes ever arrives: every cut waits or fails.
  const Bytes flights[] = {ClientFlight(), RecordBytes(22, ServerHandshake()), InRecords(ServerHandshake(), 7)};
  for (const Bytes& flight : flights) {
    for (size_t n = 1; n < flight.size(); ++n) {
      RecordingState state;
      state.event_state = &flight == &flights[0] ? kNoEvent : kEventClientHello;
      TlsRecord record(&state);
      Direction d(&record, &flight == &flights[0] ? kClient : kServer);
      uint32_t r = d.Feed(flight.substr(0, n));
      EXPECT_TRUE(r == kMoreData || r == kKeepData || r == kComplete) << n << " " << r;
      EXPECT_TRUE(state.events.empty() || state.events.back() != kEventServerHelloDone) << n;
    }
  }
}

TEST_F(HandshakeTest, DamagedBytesNeverCrashOrHang) {
  const Bytes flight = InRecords(ServerHandshake(), 300);
  for (size_t at = 0; at < flight.size(); ++at) {
    for (uint8_t v : {0x00, 0x01, 0x80, 0xFF}) {
      Bytes bad = flight;
      bad[at] = static_cast<char>(v);
      RecordingState state;
      state.event_state = kEventClientHello;
      TlsRecord record(&state);
      Direction d(&record, kServer);
      d.FeedInPieces(bad, 97);
      EXPECT_LE(record.Position(), d.buffer.End() + 0x10000 + 5);
    }
  }
}

}  // namespace
}  // namespace tls
}  // namespace zorv
