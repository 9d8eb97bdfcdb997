// Crafted captures of the sip plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/request_captures.h"
#include "pktbuild/sip_messages.h"
#include "pktbuild/tls_wire.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;
using siptest::Sdp;
using siptest::Sip;

// An RTP packet of payload type 0 (160 bytes of G.711), or an RTCP sender
// report.
pb::Bytes Rtp(uint16_t seq) {
  pb::Bytes b = {0x80, 0x00};
  pb::PutU16(b, seq);
  pb::PutU32(b, 160u * seq);
  pb::PutU32(b, 0x1234ABCDu);
  b.resize(b.size() + 160, 0xD5);
  return b;
}
pb::Bytes Rtcp() {
  pb::Bytes b = {0x80, 0xC8, 0x00, 0x06};
  pb::PutU32(b, 0x1234ABCDu);
  b.resize(28, 0);
  return b;
}

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

// A TLS 1.2 hello body without extensions: a random of 0x42 bytes, no
// session id, the one suite 0x002F (and no compression).
t::Bytes Hello(bool client) {
  const t::Bytes head = t::U16(0x0303) + t::Bytes(32, '\x42') + t::U8(0);
  if (client) return head + t::U16(2) + t::U16(0x002F) + t::U8(1) + t::U8(0);
  return head + t::U16(0x002F) + t::U8(0);
}

// Calls whose answer puts the media on a host other than the SIP peer, so
// on another address pair and, with several workers, another worker
// (sipthreads): caller 10.6.1.N, callee 192.0.2.(70+N), media host
// 198.51.100.(20+N) on port 32000.
void ThirdHostMedia(pb::Capture& cap) {
  for (int n = 1; n <= 4; ++n) {
    const pb::Address caller = pb::Ip(("10.6.1." + std::to_string(n)).c_str());
    const pb::Address callee = pb::Ip(("192.0.2." + std::to_string(70 + n)).c_str());
    const std::string media_host = "198.51.100." + std::to_string(20 + n);
    Sip sip;
    pb::UdpExchange(cap, {caller, 5060}, {callee, 5060})
        .ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1,
                                          Sdp(("10.6.1." + std::to_string(n)).c_str(), "audio 49170 RTP/AVP 0"))))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1, Sdp(media_host.c_str(), "audio 32000 RTP/AVP 0"))))
        .ClientSends(pb::Text(sip.Request("ACK", "sip:bob@example.com", 1, "")));
    pb::UdpExchange(cap, {caller, 49170}, {pb::Ip(media_host.c_str()), 32000}).ClientSends(Rtp(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = pb::WriteCaptureFile(argc, argv, "sipthreads", ThirdHostMedia)) return failed;
  return pb::WriteCaptureFile(argc, argv, "sip", [](pb::Capture& cap) {
    const pb::Address caller = pb::Ip("10.6.0.2");
    const pb::Address callee = pb::Ip("192.0.2.60");
    Sip sip;

    // A call over UDP: the answer announces audio on 30000 and video on
    // 30002; the first media packets already read as the call's media.
    pb::UdpExchange call(cap, {caller, 5060}, {callee, 5060});
    call.ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1,
                                          Sdp("10.6.0.2", "audio 49170 RTP/AVP 0|video 51372 RTP/AVP 31"))))
        .ServerSends(pb::Text(sip.Response("100 Trying", "INVITE", 1, "")))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1,
                                           Sdp("192.0.2.60", "audio 30000 RTP/AVP 0|video 30002 RTP/AVP 31"))))
        .ClientSends(pb::Text(sip.Request("ACK", "sip:bob@example.com", 1, "")));
    pb::UdpExchange audio(cap, {caller, 49170}, {callee, 30000});
    audio.ClientSends(Rtp(1)).ServerSends(Rtp(1)).ClientSends(Rtp(2));
    pb::UdpExchange control(cap, {caller, 49171}, {callee, 30001});
    control.ClientSends(Rtcp());
    pb::UdpExchange video(cap, {callee, 30002}, {caller, 51372});
    video.ClientSends(Rtp(7));

    // An answer whose audio line lists formats for 1,100 bytes: the video
    // line after it is read as well.
    std::string long_audio = "audio 30010 RTP/AVP 0";
    while (long_audio.size() < 1100) long_audio += " 101";
    pb::UdpExchange long_call(cap, {caller, 5062}, {callee, 5060});
    long_call.ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1, Sdp("10.6.0.2", "audio 49190 RTP/AVP 0"))))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1, Sdp("192.0.2.60", long_audio + "|video 30012 RTP/AVP 31"))));
    pb::UdpExchange(cap, {caller, 49190}, {callee, 30010}).ClientSends(Rtp(1));
    pb::UdpExchange(cap, {caller, 51390}, {callee, 30012}).ClientSends(Rtp(3));

    // The same call over TCP; the answer's media is on hold (0.0.0.0) for
    // its second line, which teaches nothing.
    const pb::Address tcp_callee = pb::Ip("192.0.2.61");
    pb::TcpConversation tcp(cap, {caller, 40001}, {tcp_callee, 5060});
    tcp.Handshake()
        .ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1, Sdp("10.6.0.2", "audio 49180 RTP/AVP 0"))))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1,
                                           Sdp("192.0.2.61", "audio 31000 RTP/AVP 0") +
                                               "m=audio 31004 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\n")))
        .ClientSends(pb::Text(sip.Request("ACK", "sip:bob@example.com", 1, "")))
        .ClientAcks()
        .Close();
    pb::UdpExchange(cap, {caller, 49180}, {tcp_callee, 31000}).ClientSends(Rtp(1));
    pb::UdpExchange(cap, {caller, 49184}, {pb::Ip("192.0.2.99"), 31004}).ClientSends(Rtp(1));

    // A REGISTER on a port of its own, found by the any-port rule.
    Sip reg;
    pb::UdpExchange(cap, {pb::Ip("10.6.0.4"), 15060}, {pb::Ip("192.0.2.62"), 15061})
        .ClientSends(pb::Text(reg.Request("REGISTER", "sip:example.com", 1, "")))
        .ServerSends(pb::Text(reg.Response("200 OK", "REGISTER", 1, "")));

    // Not SIP on a UDP port the port table names SIP: refused by the
    // any-port rule, the port's name gives way too.
    pb::UdpExchange(cap, {pb::Ip("10.6.0.4"), 15062}, {pb::Ip("192.0.2.62"), 5061})
        .ClientSends(pb::Text("~~ status 7 ~~\n"));

    // SIP over TLS on 5061.
    pb::TcpConversation(cap, {pb::Ip("10.6.0.5"), 40002}, {pb::Ip("192.0.2.63"), 5061})
        .Handshake()
        .ClientSends(Wire(t::RecordBytes(22, t::Message(1, Hello(true)))))
        .ServerSends(Wire(t::RecordBytes(22, t::Message(2, Hello(false)) + t::Message(14, ""))))
        .ClientAcks()
        .Close();

    // Applications: a Vonage From domain, and a magicJack User-Agent.
    Sip vonage;
    vonage.from = "<sip:17325550100@sphone.vopr.voncp.com>;tag=88";
    pb::UdpExchange(cap, {pb::Ip("10.6.0.6"), 5060}, {pb::Ip("192.0.2.64"), 5060})
        .ClientSends(pb::Text(vonage.Request("INVITE", "sip:bob@sphone.vopr.voncp.com", 1, "")))
        .ServerSends(pb::Text(vonage.Response("200 OK", "INVITE", 1, Sdp("192.0.2.64", "audio 33000 RTP/AVP 0"))));
    // Its media carry the application (no media label is registered for it).
    pb::UdpExchange(cap, {pb::Ip("10.6.0.6"), 33010}, {pb::Ip("192.0.2.64"), 33000}).ClientSends(Rtp(1));
    Sip vonage_user;
    vonage_user.from = "<sip:voncp.com@example.org>;tag=89";  // the domain in the user part names nothing
    pb::UdpExchange(cap, {pb::Ip("10.6.0.6"), 5062}, {pb::Ip("192.0.2.64"), 5060})
        .ClientSends(pb::Text(vonage_user.Request("REGISTER", "sip:example.org", 1, "")));
    Sip magicjack;
    magicjack.user_agent = "ENSR3.0.12.11-IS0-RCSTCRCP-RCMP";
    pb::UdpExchange(cap, {pb::Ip("10.6.0.7"), 5070}, {pb::Ip("192.0.2.65"), 5060})
        .ClientSends(pb::Text(magicjack.Request("OPTIONS", "sip:192.0.2.65", 1, "")));

    // The called side's own messages: a re-INVITE with SDP teaches its
    // media; an answer typed "application/SDP" teaches nothing, unless a
    // compact type header after it says "application/sdp".
    const struct {
      const char* callee;
      const char* type;
      bool compact;
      bool reinvite;
    } called_side[] = {
        {"192.0.2.67", "application/sdp", false, true},
        {"192.0.2.68", "application/SDP", false, false},
        {"192.0.2.69", "application/SDP", true, false},
    };
    uint16_t media_port = 34000;
    for (const auto& c : called_side) {
      Sip typed;
      typed.content_type = c.type;
      const std::string sdp = Sdp(c.callee, ("audio " + std::to_string(media_port) + " RTP/AVP 0").c_str());
      std::string message = c.reinvite ? typed.Request("INVITE", "sip:alice@example.com", 7, sdp)
                                       : typed.Response("200 OK", "OPTIONS", 1, sdp);
      if (c.compact) message.insert(message.find("\r\n\r\n") + 2, "c: application/sdp\r\n");
      pb::UdpExchange(cap, {pb::Ip("10.6.0.9"), media_port}, {pb::Ip(c.callee), 5060})
          .ClientSends(pb::Text(Sip().Request("OPTIONS", "sip:bob@example.com", 1, "")))
          .ServerSends(pb::Text(message));
      pb::UdpExchange(cap, {pb::Ip("10.6.0.9"), 49200}, {pb::Ip(c.callee), media_port}).ClientSends(Rtp(1));
      media_port += 2;
    }

    // HTTP on the SIP port stays HTTP.
    capturetest::HttpRequest(cap, {pb::Ip("10.6.0.8"), 40003}, {pb::Ip("192.0.2.66"), 5060},
                             "GET / HTTP/1.1\r\nHost: 192.0.2.66\r\n\r\n");
  });
}
