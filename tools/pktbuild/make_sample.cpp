// Writes the demo capture shipped as samples/demo.pcap: a handful of short,
// well-formed conversations between private addresses, one per protocol a
// new user would expect murb to recognise.
//
//   make_sample samples/demo.pcap
#include <cstdio>
#include <string>

#include "pktbuild/capture.h"

namespace {

using namespace pktbuild;

Bytes U16Prefixed(const Bytes& body) {
  Bytes out;
  PutU16(out, static_cast<uint16_t>(body.size()));
  Append(out, body);
  return out;
}

// `count` bytes starting at `first` and counting up, for randoms and keys.
Bytes Counting(uint8_t first, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
  return out;
}

// `text` padded with zero bytes to `size`.
Bytes Padded(const std::string& text, size_t size) {
  Bytes out = Text(text);
  out.resize(size, 0);
  return out;
}

// --- DNS -------------------------------------------------------------------

Bytes DnsName(const std::string& name) {
  Bytes out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    Append(out, Text(name.substr(start, dot - start)));
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

Bytes DnsMessage(uint16_t id, bool answer, const std::string& name, const Address& result) {
  Bytes out;
  PutU16(out, id);
  PutU16(out, answer ? 0x8180 : 0x0100);  // response + RD + RA, or query + RD
  PutU16(out, 1);                         // questions
  PutU16(out, answer ? 1 : 0);            // answers
  PutU16(out, 0);
  PutU16(out, 0);
  Append(out, DnsName(name));
  PutU16(out, 1);  // A
  PutU16(out, 1);  // IN
  if (answer) {
    PutU16(out, 0xC00C);  // the name of the question
    PutU16(out, 1);
    PutU16(out, 1);
    PutU32(out, 300);
    PutU16(out, 4);
    out.insert(out.end(), result.bytes.begin(), result.bytes.begin() + 4);
  }
  return out;
}

// --- TLS -------------------------------------------------------------------

Bytes TlsExtension(uint16_t type, const Bytes& body) {
  Bytes out;
  PutU16(out, type);
  Append(out, U16Prefixed(body));
  return out;
}

Bytes U16List(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) PutU16(out, v);
  return out;
}

// A handshake message of `type` inside one handshake record.
Bytes TlsHandshakeRecord(uint8_t type, const Bytes& body) {
  Bytes handshake{type, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                  static_cast<uint8_t>(body.size())};
  Append(handshake, body);
  Bytes record{0x16, 0x03, 0x01};
  Append(record, U16Prefixed(handshake));
  return record;
}

Bytes TlsClientHello(const std::string& server_name) {
  Bytes body{0x03, 0x03};
  Append(body, Counting(0x40, 32));  // random
  body.push_back(32);
  Append(body, Counting(0xA0, 32));  // session id
  Append(body, U16Prefixed(U16List({0x1301, 0x1302, 0x1303, 0xC02B, 0xC02F, 0xC02C, 0xC030, 0xCCA9, 0xCCA8,
                                    0x009C, 0x009D, 0x002F, 0x0035})));
  Append(body, {1, 0});  // compression: null only

  Bytes sni{0};  // host_name
  Append(sni, U16Prefixed(Text(server_name)));
  Bytes alpn{2, 'h', '2', 8};
  Append(alpn, Text("http/1.1"));
  Bytes key_share;
  PutU16(key_share, 0x001D);  // x25519
  Append(key_share, U16Prefixed(Counting(0x11, 32)));

  Bytes extensions;
  Append(extensions, TlsExtension(0x0000, U16Prefixed(sni)));
  Append(extensions, TlsExtension(0x0017, {}));      // extended master secret
  Append(extensions, TlsExtension(0xFF01, {0}));     // renegotiation info
  Append(extensions, TlsExtension(0x000A, U16Prefixed(U16List({0x001D, 0x0017, 0x0018}))));
  Append(extensions, TlsExtension(0x000B, {1, 0}));  // point formats: uncompressed
  Append(extensions, TlsExtension(0x0023, {}));      // session ticket
  Append(extensions, TlsExtension(0x0010, U16Prefixed(alpn)));
  Append(extensions, TlsExtension(0x000D, U16Prefixed(U16List({0x0403, 0x0804, 0x0401, 0x0503, 0x0805, 0x0501,
                                                               0x0806, 0x0601}))));
  Append(extensions, TlsExtension(0x0033, U16Prefixed(key_share)));
  Append(extensions, TlsExtension(0x002B, {4, 0x03, 0x04, 0x03, 0x03}));
  Append(extensions, TlsExtension(0x002D, {1, 1}));  // psk_dhe_ke
  Append(body, U16Prefixed(extensions));
  return TlsHandshakeRecord(1, body);
}

Bytes TlsServerHello() {
  Bytes body{0x03, 0x03};
  Append(body, Counting(0x80, 32));
  body.push_back(32);
  Append(body, Counting(0xA0, 32));  // the client's session id, echoed
  Append(body, {0x13, 0x01, 0});     // TLS_AES_128_GCM_SHA256, no compression
  Bytes key_share;
  PutU16(key_share, 0x001D);
  Append(key_share, U16Prefixed(Counting(0x61, 32)));
  Bytes extensions;
  Append(extensions, TlsExtension(0x002B, {0x03, 0x04}));
  Append(extensions, TlsExtension(0x0033, key_share));
  Append(body, U16Prefixed(extensions));
  Bytes out = TlsHandshakeRecord(2, body);
  out[2] = 0x03;  // record version 1.2 from the server
  Append(out, {0x14, 0x03, 0x03, 0x00, 0x01, 0x01});  // change cipher spec
  return out;
}

// --- PPTP ------------------------------------------------------------------

// Start-Control-Connection-Request (type 1) or -Reply (type 2): 156 bytes.
Bytes PptpStartControl(uint16_t control_type, const std::string& host, const std::string& vendor) {
  Bytes out;
  PutU16(out, 156);
  PutU16(out, 1);  // control message
  PutU32(out, 0x1A2B3C4D);
  PutU16(out, control_type);
  PutU16(out, 0);
  PutU16(out, 0x0100);  // protocol version 1.0
  if (control_type == 1) {
    PutU16(out, 0);
  } else {
    Append(out, {1, 0});  // result: success, no error
  }
  PutU32(out, 1);  // framing: asynchronous
  PutU32(out, 1);  // bearer: analog
  PutU16(out, control_type == 1 ? 0 : 1);
  PutU16(out, control_type == 1 ? 0x0001 : 0x1200);  // firmware revision
  Append(out, Padded(host, 64));
  Append(out, Padded(vendor, 64));
  return out;
}

// --- BGP -------------------------------------------------------------------

Bytes BgpMessage(uint8_t type, const Bytes& body) {
  Bytes out(16, 0xFF);
  PutU16(out, static_cast<uint16_t>(19 + body.size()));
  out.push_back(type);
  Append(out, body);
  return out;
}

Bytes BgpOpen(uint16_t as, const Address& id) {
  Bytes capabilities{1, 4, 0, 1, 0, 1,  // multiprotocol IPv4 unicast
                     2, 0,              // route refresh
                     65, 4, 0, 0};      // four-octet AS number
  PutU16(capabilities, as);
  Bytes body{4};
  PutU16(body, as);
  PutU16(body, 180);  // hold time
  body.insert(body.end(), id.bytes.begin(), id.bytes.begin() + 4);
  body.push_back(static_cast<uint8_t>(capabilities.size() + 2));
  Append(body, {2, static_cast<uint8_t>(capabilities.size())});
  Append(body, capabilities);
  return BgpMessage(1, body);
}

Bytes BgpKeepalive() { return BgpMessage(4, {}); }

// --- the capture -------------------------------------------------------------

constexpr uint64_t kPause = 150000;  // between conversations

Bytes DemoCapture() {
  Capture cap;
  const Address laptop = Ip("192.168.1.10"), gateway = Ip("192.168.1.1");
  const Address web = Ip("10.0.0.80"), tls = Ip("10.0.0.43"), vpn = Ip("10.0.0.17");

  cap.AddFrame(Ethernet({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, MacFor(laptop), kEtherArp,
                        Arp(false, MacFor(laptop), laptop, {}, gateway)));
  cap.Advance(kPause);

  UdpExchange(cap, {laptop, 53211}, {gateway, 53})
      .ClientSends(DnsMessage(0x4A21, false, "www.example.com", web))
      .ServerSends(DnsMessage(0x4A21, true, "www.example.com", web));
  cap.Advance(kPause);

  std::string page = "<html><head><title>Example</title></head><body><p>It works.</p></body></html>\n";
  TcpConversation(cap, {laptop, 51000}, {web, 80})
      .Handshake()
      .ClientSends(Text("GET /index.html HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: curl/8.5.0\r\n"
                        "Accept: */*\r\n\r\n"))
      .ServerSends(Text("HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page))
      .ClientAcks()
      .Close();
  cap.Advance(kPause);

  TcpConversation(cap, {laptop, 51002}, {tls, 443})
      .Handshake()
      .ClientSends(TlsClientHello("login.example.com"))
      .ServerSends(TlsServerHello())
      .ClientAcks()
      .Close();
  cap.Advance(kPause);

  Bytes ping = Counting(0x10, 56);
  cap.AddIp(IcmpEchoPacket(laptop, web, false, 0x0BAD, 1, ping));
  cap.AddIp(IcmpEchoPacket(web, laptop, true, 0x0BAD, 1, ping));
  cap.Advance(kPause);

  TcpConversation(cap, {laptop, 51004}, {vpn, 1723})
      .Handshake()
      .ClientSends(PptpStartControl(1, "laptop", "Linux"))
      .ServerSends(PptpStartControl(2, "vpn-gw", "Example Networks"))
      .ClientAcks()
      .Close();
  cap.Advance(kPause);

  const Address router_a = Ip("10.1.0.1"), router_b = Ip("10.1.0.2");
  TcpConversation(cap, {router_a, 49152}, {router_b, 179})
      .Handshake()
      .ClientSends(BgpOpen(64512, router_a))
      .ServerSends(BgpOpen(64513, router_b))
      .ClientSends(BgpKeepalive())
      .ServerSends(BgpKeepalive())
      .Close();
  cap.Advance(kPause);

  TcpConversation(cap, {Ip("fd00::10"), 50022}, {Ip("fd00::22"), 22})
      .Handshake()
      .ServerSends(Text("SSH-2.0-OpenSSH_9.6\r\n"))
      .ClientSends(Text("SSH-2.0-OpenSSH_9.6p1\r\n"))
      .ServerAcks()
      .Close();
  cap.Advance(kPause);

  // A video page: the service is named above HTTP, and the page's URL
  // parameters are there for --attr youtube.
  TcpConversation(cap, {laptop, 51006}, {Ip("10.0.0.90"), 80})
      .Handshake()
      .ClientSends(Text("GET /watch?v=dQw4w9WgXcQ&feature=share HTTP/1.1\r\nHost: www.youtube.com\r\n"
                        "User-Agent: curl/8.5.0\r\nAccept: */*\r\n\r\n"))
      .ServerSends(Text("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n"))
      .ClientAcks()
      .Close();
  return cap.Pcap();
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "demo.pcap";
  if (!WriteFile(path, DemoCapture())) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
