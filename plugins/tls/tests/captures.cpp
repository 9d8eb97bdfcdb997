// Crafted captures of the tls plug-in's golden tests: argv[1] is the
// directory the .pcap files go to.
#include <string>

#include "pktbuild/tls_conversations.h"
#include "pktbuild/tls_wire.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

using namespace pktbuild;
namespace t = zorv::tls::test;

namespace {

t::Bytes ServerFlight() {
  return t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) +
                                t::Message(11, t::CertificateBody({t::Certificate()})) + t::Message(14, ""));
}

void Handshake(Capture& cap, uint16_t client_port, const char* server, uint16_t port, const t::Bytes& server_bytes) {
  TcpConversation c(cap, {Ip("10.2.0.2"), client_port}, {Ip(server), port});
  c.Handshake()
      .ClientSends(t::WireBytes(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::TypicalClientExtensions())))))
      .ServerSends(t::WireBytes(server_bytes))
      .ClientAcks()
      .Close();
}

// A handshake that the server finishes with a session identifier, for a
// server name that a rule of another plug-in claims, then two resumptions of
// that session towards another server address without a server name: the
// same client's is named from the session cache, another client's is not.
// Then a client whose offered session belongs to no TLS connection.
bool WriteResumption(const std::string& dir) {
  Capture cap;
  const t::Bytes session = t::Random('s');
  const t::Bytes resumed_hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody("", session)));
  const t::Bytes resumed_flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", session))) +
                                  t::RecordBytes(20, "\x01") + t::RecordBytes(22, std::string(40, '\x44'));
  const t::Bytes client_finish = t::RecordBytes(20, "\x01") + t::RecordBytes(22, std::string(40, '\x33'));
  {
    TcpConversation c(cap, {Ip("10.2.0.2"), 42101}, {Ip("192.0.2.60"), 443});
    c.Handshake()
        .ClientSends(t::WireBytes(
            t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "www.dropbox.com"}}), "")))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", session)) +
                                                      t::Message(11, t::CertificateBody({t::Certificate()})) +
                                                      t::Message(14, ""))))
        .ClientAcks()
        .Close();
  }
  for (const auto& [client, port] : {std::pair{"10.2.0.2", 42102}, std::pair{"10.2.0.3", 42103}}) {
    TcpConversation c(cap, {Ip(client), static_cast<uint16_t>(port)}, {Ip("192.0.2.61"), 443});
    c.Handshake()
        .ClientSends(t::WireBytes(resumed_hello))
        .ServerSends(t::WireBytes(resumed_flight))
        .ClientSends(t::WireBytes(client_finish))
        .Close();
  }
  // A client whose first ClientHello offers a session but is not TLS (its
  // server_name list runs past the extension): it leaves no session, so
  // the same client's next ClientHello offering it reads SSL alone.
  const t::Bytes offered = t::Random('p');
  const t::Bytes broken_name = t::U16(0) + t::U16(9) + t::U16(7) + t::U8(0) + t::U16(0xffff) + "ab";
  {
    TcpConversation c(cap, {Ip("10.2.0.4"), 42104}, {Ip("192.0.2.62"), 443});
    c.Handshake()
        .ClientSends(t::WireBytes(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(broken_name, offered)))))
        .ServerSends(Text("HTTP/1.1 400 Bad Request\r\n\r\n"))
        .Close();
  }
  {
    TcpConversation c(cap, {Ip("10.2.0.4"), 42105}, {Ip("192.0.2.62"), 443});
    c.Handshake()
        .ClientSends(t::WireBytes(t::RecordBytes(22, t::Message(1, t::ClientHelloBody("", offered)))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", offered)))))
        .ClientSends(t::WireBytes(client_finish))
        .Close();
  }
  return cap.WritePcap(dir + "/resume.pcap");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture cap;
  // A TLS 1.2 handshake on 443 and one on 8443 (any-port rule).
  Handshake(cap, 42001, "192.0.2.43", 443, ServerFlight());
  Handshake(cap, 42002, "192.0.2.44", 8443, ServerFlight());
  // Garbage after the ServerHello.
  Handshake(cap, 42003, "192.0.2.45", 443, t::RecordBytes(22, t::Message(2, t::ServerHelloBody(""))) + "\x01\x02junk");
  // Not TLS on port 443.
  {
    TcpConversation c(cap, {Ip("10.2.0.2"), 42004}, {Ip("192.0.2.46"), 443});
    c.Handshake().ClientSends(Text("hello there\r\n")).ServerSends(Text("bye\r\n")).Close();
  }
  // Not TLS on 563, a port the port table names SSL and only the any-port
  // rule reads: refused, the port's name gives way too.
  {
    TcpConversation c(cap, {Ip("10.2.0.2"), 42009}, {Ip("192.0.2.51"), 563});
    c.Handshake().ClientSends(Text("hello there\r\n")).ServerSends(Text("bye\r\n")).Close();
  }
  // ALPN "http/1.1": HTTP inside TLS when http is loaded.
  Handshake(cap, 42005, "192.0.2.47", 443,
            t::RecordBytes(22, t::Message(2, t::ServerHelloBody(t::AlpnExtension({"http/1.1"}))) +
                                   t::Message(11, t::CertificateBody({t::Certificate()})) + t::Message(14, "")));
  // TLS 1.3: ServerHello, a change-cipher-spec record, then only encrypted
  // records; the name comes from the ClientHello.
  Handshake(cap, 42006, "192.0.2.48", 443,
            t::RecordBytes(22, t::Message(2, t::ServerHelloBody(t::Extension(43, t::U16(0x0304))))) +
                t::RecordBytes(20, "\x01") + t::RecordBytes(23, std::string(180, '\x5a')));
  // A NULL-encryption session: HTTP in the clear inside the records, the
  // request's record cut over two segments.
  {
    TcpConversation c(cap, {Ip("10.2.0.2"), 42007}, {Ip("192.0.2.49"), 443});
    const t::Bytes request = t::RecordBytes(23, "GET /plain HTTP/1.1\r\nHost: null.example.com\r\n\r\n");
    c.Handshake()
        .ClientSends(t::WireBytes(t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::TypicalClientExtensions())))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", t::Random('s'), 0x0002)) +
                                                      t::Message(14, ""))))
        .ClientSends(t::WireBytes(request.substr(0, 16)))
        .ClientSends(t::WireBytes(request.substr(16)))
        .ServerSends(t::WireBytes(t::RecordBytes(23, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")))
        .Close();
  }
  // A NULL-encryption session that a certificate's name claims: once the
  // connection is reported (at the ClientHello by default) its records in
  // the clear are still classified under the claim; committed later
  // ("tls.strictness" 3), the claim before the commit ends that.
  {
    TcpConversation c(cap, {Ip("10.2.0.2"), 42008}, {Ip("192.0.2.50"), 443});
    t::CertFields named;
    named.subject = t::Name({{t::kOidCn, "www.dropbox.com"}});
    c.Handshake()
        .ClientSends(t::WireBytes(
            t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "files.example"}}), "")))))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody("", "", 0x0002)) +
                                                      t::Message(11, t::CertificateBody({t::Certificate(named)})) +
                                                      t::Message(14, ""))))
        .ClientSends(t::WireBytes(t::RecordBytes(23, "GET /shared HTTP/1.1\r\nHost: files.example\r\n\r\n")))
        .ServerSends(t::WireBytes(t::RecordBytes(23, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")))
        .Close();
  }
  // A server certificate that does not read (its validity's first time is
  // cut short) ends the stream as TLS: under "tls.strictness" 3 the
  // connection is never reported as SSL, nor named by the certificate.
  {
    t::CertFields broken;
    broken.subject = t::Name({{t::kOidCn, "www.dropbox.com"}});
    broken.validity = t::Validity("2401", "341231235959Z");
    Handshake(cap, 42010, "192.0.2.52", 443,
              t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) +
                                     t::Message(11, t::CertificateBody({t::Certificate(broken)})) +
                                     t::Message(14, "")));
  }
  // A TLS 1.3 retry: the server asks for another key share, the client
  // sends a second ClientHello (no compatibility records): SSL once.
  {
    const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::TypicalClientExtensions())));
    TcpConversation c(cap, {Ip("10.2.0.2"), 42011}, {Ip("192.0.2.53"), 443});
    c.Handshake()
        .ClientSends(t::WireBytes(hello))
        .ServerSends(t::WireBytes(t::RecordBytes(22, t::Message(2, t::ServerHelloBody(t::Extension(43, t::U16(0x0304)))))))
        .ClientSends(t::WireBytes(hello))
        .ServerSends(t::WireBytes(ServerFlight()))
        .ClientAcks()
        .Close();
  }
  return cap.WritePcap(dir + "/tls.pcap") && WriteResumption(dir) ? 0 : 1;
}
