// Crafted capture of the yahoo golden test: a binary YMSG login and chat on
// 5050; an XML YMSG stream with an SMS on another port; a file transfer
// announced in a YMSG session and the relay request that carries its
// token, and another through a relay name with an underscore and a port
// for a file name of 1,100 bytes; a messenger push-channel request with a gzip JSON response; a
// SIP call of the messenger's voice client and its RTP flow; the voice
// relay learnt from a DNS answer; a flow that is no YMSG.
#include <string>

#include "pktbuild/dns_wire.h"
#include "pktbuild/sip_messages.h"
#include "pktbuild/capture_main.h"
#include "ymsg_wire.h"

namespace {

namespace pb = pktbuild;
namespace yw = ymsgwire;

pb::Bytes Rtp(uint16_t seq) {
  pb::Bytes b = {0x80, 0x00};
  pb::PutU16(b, seq);
  pb::PutU32(b, 160u * seq);
  pb::PutU32(b, 0x5A5A0001u);
  b.resize(b.size() + 160, 0xD5);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "yahoo", [](pb::Capture& cap) {
    const pb::Address alice = pb::Ip("10.7.0.2");
    const pb::Address server = pb::Ip("192.0.2.70");

    // Login (service 87) and a chat message (6) on 5050; the second
    // message is cut across two segments.
    const std::string chat = yw::Binary(6, 0x1234, {{1, "alice"}, {5, "bob"}, {14, "hello there"}});
    pb::TcpConversation(cap, {alice, 52000}, {server, 5050})
        .Handshake()
        .ClientSends(pb::Text(yw::Binary(87, 0, {{1, "alice"}})))
        .ServerSends(pb::Text(yw::Binary(87, 0x1234, {{1, "alice"}, {94, "challenge"}})))
        .ClientSends(pb::Text(chat.substr(0, 25)))
        .ClientSends(pb::Text(chat.substr(25)))
        .Close();

    // The XML form on port 8001: a login (1) and its answer, then an SMS
    // (746).  Each pass names the messages it sees afresh: the last one
    // read decides the sub-type.
    pb::TcpConversation(cap, {alice, 52001}, {server, 8001})
        .Handshake()
        .ClientSends(pb::Text(yw::Xml(1, 77, {{1, "alice"}})))
        .ServerSends(pb::Text(yw::Xml(1, 77, {{1, "alice"}})))
        .ClientSends(pb::Text(yw::Xml(746, 77, {{1, "alice"}, {5, "+15550100"}, {14, "hi"}})))
        .Close();

    // A file transfer: service 221 with the file name, the relay host (an
    // address), the token and the transfer id; then the upload to the relay.
    pb::TcpConversation(cap, {alice, 52002}, {server, 5050})
        .Handshake()
        .ClientSends(pb::Text(yw::Binary(
            221, 0xBEEF, {{27, "holiday photos.zip"}, {250, "192.0.2.70"}, {251, "Ab3+x/9=="}, {265, "ft-4711"}})))
        .Close();
    cap.Advance(1000000);
    pb::TcpConversation(cap, {alice, 52003}, {server, 80})
        .Handshake()
        .ClientSends(pb::Text("POST /relay?token=Ab3%2Bx%2F9%3D%3D&sender=alice HTTP/1.1\r\nHost: 192.0.2.70\r\n"
                              "Content-Length: 4\r\n\r\nPK\x03\x04"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();

    // A second transfer: a relay host name with an underscore and a port,
    // a file name of 1,100 bytes; the download that carries its token.
    const std::string long_name = std::string(1096, 'n') + ".zip";
    pb::TcpConversation(cap, {alice, 52007}, {server, 5050})
        .Handshake()
        .ClientSends(pb::Text(yw::Binary(
            221, 0xBEF0, {{27, long_name}, {250, "fs_relay.example.net:8080"}, {251, "Zz9"}, {265, "ft-4712"}})))
        .Close();
    cap.Advance(1000000);
    pb::TcpConversation(cap, {alice, 52008}, {pb::Ip("192.0.2.74"), 8080})
        .Handshake()
        .ClientSends(pb::Text("GET /dl?token=Zz9 HTTP/1.1\r\nHost: fs_relay.example.net:8080\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();

    // The messenger's push channel: the request names the session, the
    // gzip JSON response carries a message.
    const std::string json = "{\"responses\" : [ {\"message\": {\"sender\":\"bob\",\"msg\":\"hi\"}} ]}";
    pb::TcpConversation(cap, {alice, 52004}, {pb::Ip("192.0.2.71"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /v1/pushchannel/alice?sid=s3ss10n&seq=2 HTTP/1.1\r\nHost: 192.0.2.71\r\n"
                              "X-Yahoo-Msgr-User-Agent: YahooMessenger/1.0 (Windows)\r\n\r\n"))
        .ServerSends(pb::Text(yw::HttpResponse(
            "200 OK", "Content-Type: application/json; charset=utf-8\r\nContent-Encoding: gzip\r\n", yw::Gzip(json))))
        .Close();

    // A messenger web request whose path names the service by a longer
    // name ("messages" reaches "message") and whose query begins with a
    // name that has no value.
    pb::TcpConversation(cap, {alice, 52006}, {pb::Ip("192.0.2.71"), 80})
        .Handshake()
        .ClientSends(pb::Text("GET /v1/messages/sms?flag&seq=3 HTTP/1.1\r\nHost: 192.0.2.71\r\n"
                              "X-Yahoo-Msgr-User-Agent: YahooMessenger/1.0 (Windows)\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .Close();

    // A voice call of the messenger's SIP client and its audio.
    const pb::Address callee = pb::Ip("192.0.2.72");
    siptest::Sip sip;
    sip.user_agent = "Yahoo Voice, 1.0.0.113";
    pb::UdpExchange(cap, {alice, 5060}, {callee, 5060})
        .ClientSends(pb::Text(sip.Request("INVITE", "sip:bob@example.com", 1,
                                          siptest::Sdp("10.7.0.2", "audio 49200 RTP/AVP 0"))))
        .ServerSends(pb::Text(sip.Response("200 OK", "INVITE", 1, siptest::Sdp("192.0.2.72", "audio 32000 RTP/AVP 0"))));
    pb::UdpExchange(cap, {alice, 49200}, {callee, 32000}).ClientSends(Rtp(1)).ServerSends(Rtp(1));

    // The voice relay's DNS answer; a later connection to its address on
    // any port.
    const pb::Address relay = pb::Ip("192.0.2.73");
    pb::UdpExchange(cap, {alice, 53000}, {pb::Ip("192.0.2.53"), 53})
        .ClientSends(pb::Text(dnswire::QueryFor(0x4242, "relay.msg.yahoo.com")))
        .ServerSends(pb::Text(dnswire::ResponseFor(
            0x4242, "relay.msg.yahoo.com", {dnswire::Record(dnswire::Pointer(12), dnswire::kA, dnswire::V4(192, 0, 2, 73))})));
    cap.Advance(1000000);
    pb::UdpExchange(cap, {alice, 53001}, {relay, 3478}).ClientSends(pb::Text(std::string(40, '\x17')));

    // Neither "YMSG" nor "<Ymsg " in the first 32 bytes.
    pb::TcpConversation(cap, {alice, 52005}, {server, 5050})
        .Handshake()
        .ClientSends(pb::Text(std::string(40, ' ') + "<Ymsg Command=\"6\">"))
        .Close();
  });
}
