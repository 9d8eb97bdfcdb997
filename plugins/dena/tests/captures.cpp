// Crafted capture of the dena golden test (run with four workers): the
// platform's web hosts, a TLS hello to Comm's main host that teaches its
// client, the client's RTP media afterwards (named COMM), media of the
// wrong form, and another Comm name that teaches nothing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/tls_capture.h"
#include "pktbuild/worker_filler.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kPhone = pb::Ip("10.104.0.2");
const pb::Address kOtherPhone = pb::Ip("10.104.0.3");
const pb::Address kWeb = pb::Ip("202.32.0.104");

std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v)); }

// RTP with a header extension (profile 0, one word), payload type 96.
std::string Media(uint8_t first, uint16_t seq, uint32_t ssrc) {
  return std::string{static_cast<char>(first), '\x60'} + Be16(seq) + Be32(seq * 960u) + Be32(ssrc) +
         std::string("\x00\x00\x00\x01", 4) + Be32(0x11223344) + std::string(80, '\x7c');
}

void Call(pb::Capture& cap, const pb::Address& phone, uint16_t port, uint8_t first) {
  pb::UdpExchange call(cap, {phone, port}, {pb::Ip("202.32.1.104"), 40000});
  for (uint16_t seq = 1; seq <= 4; ++seq) call.ClientSends(pb::Text(Media(first, seq, 0xC0440001)));
}

void Dena(pb::Capture& cap) {
  capturetest::HttpRequest(cap, {kPhone, 50001}, {kWeb, 80}, "GET / HTTP/1.1\r\nHost: www.mbga.jp\r\n\r\n");
  capturetest::HttpRequest(cap, {kPhone, 50002}, {kWeb, 80}, "GET / HTTP/1.1\r\nHost: dena.com\r\n\r\n");
  t::CaptureTlsHandshake(cap, {kOtherPhone, 50003}, {kWeb, 443}, "www.comm.jp");  // teaches nothing
  t::CaptureTlsHandshake(cap, {kPhone, 50004}, {kWeb, 443}, "api.comm.jp");
  pb::FillWorkerQueue(cap, {kPhone, 40000}, {kWeb, 9999});
  cap.Advance(1000000);
  Call(cap, kPhone, 30000, 0x90);       // COMM
  Call(cap, kPhone, 30002, 0x80);       // no header extension: RTP alone
  Call(cap, kOtherPhone, 30004, 0x90);  // not learnt: RTP alone
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "dena", Dena); }
