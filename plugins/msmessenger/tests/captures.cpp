// Crafted captures of the msmessenger golden tests: a notification session
// on 1863 whose payload commands are cut across segments (one line ending
// exactly where its segment ends) and whose UUN payload carries a SIP
// INVITE with two ICE candidates; the candidates' connections; direct
// connections by greeting and on 7001; the HTTP gateway; a first line that
// is no messenger command.
#include <string>

#include "msn_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Invitation() {
  const std::string sdp =
      "v=0\r\no=- 0 0 IN IP4 192.0.2.91\r\ns=-\r\nc=IN IP4 192.0.2.91\r\nt=0 0\r\nm=audio 50000 RTP/AVP 0\r\n" +
      msnwire::Candidate("UDP", "192.0.2.91", "50000") + msnwire::Candidate("TCP-ACT", "192.0.2.91", "50001");
  return msnwire::Payload(msnwire::Invite(sdp));
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "msmessenger", [](pb::Capture& cap) {
    const pb::Address alice = pb::Ip("10.4.0.2");
    const pb::Address server = pb::Ip("192.0.2.90");
    const pb::Address peer = pb::Ip("192.0.2.91");

    const std::string message = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\n\r\n" +
                                std::string(49, 'p') + "\r\n";
    const std::string message_line = "MSG Hotmail Hotmail " + std::to_string(message.size()) + "\r\n";
    const std::string notice = "ping: payload line\r\n";
    const std::string uun = Invitation();
    const std::string uun_line = "UUN 7 bob@example.com 12 " + std::to_string(uun.size()) + "\r\n";
    pb::TcpConversation(cap, {alice, 51000}, {server, 1863})
        .Handshake()
        .ClientSends(pb::Text("VER 1 MSNP15 MSNP14 CVR0\r\n"))
        .ServerSends(pb::Text("VER 1 MSNP15\r\n"))
        .ClientSends(pb::Text("CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 8.5.1302 BC01 alice@example.com\r\n"))
        // The payload of MSG in two segments, the second ending with a
        // command of its own.
        .ServerSends(pb::Text(message_line + message.substr(0, 40)))
        .ServerSends(pb::Text(message.substr(40) + "CHL 0 29409134351025259292\r\n"))
        // A NOT line that ends exactly with its segment: its payload comes
        // in the next one.
        .ServerSends(pb::Text("NOT " + std::to_string(notice.size()) + "\r\n"))
        .ServerSends(pb::Text(notice + "QNG 50\r\n"))
        // A payload length that does not fit 64 bits: no payload, the
        // command ends at its line and the stream goes on.
        .ClientSends(pb::Text("UUX 9 99999999999999999999999\r\n"))
        // The invitation, cut inside its Base64 text.
        .ClientSends(pb::Text(uun_line + uun.substr(0, 60)))
        .ClientSends(pb::Text(uun.substr(60)))
        .ServerSends(pb::Text("UUN 7 OK\r\n"))
        .Close();

    // The candidates' connections (UDP and TCP), and a port the invitation
    // did not name.
    cap.Advance(2000000);
    pb::UdpExchange(cap, {pb::Ip("10.4.0.7"), 40000}, {peer, 50000})
        .ClientSends(pb::Text(std::string(24, '\x80')))
        .ServerSends(pb::Text(std::string(24, '\x81')));
    pb::TcpConversation(cap, {pb::Ip("10.4.0.7"), 40001}, {peer, 50001})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x30\0\0\0", 4)))
        .Close();
    pb::TcpConversation(cap, {pb::Ip("10.4.0.7"), 40002}, {peer, 50002})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x30\0\0\0", 4)))
        .Close();

    // A direct connection opened with the greeting on any port; 20- and
    // 21-byte datagrams on 7001.
    pb::TcpConversation(cap, {alice, 51001}, {peer, 3456})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x04\0\0\0foo\0", 8)))
        .ServerSends(pb::Text(std::string(48, '\0')))
        .Close();
    pb::UdpExchange(cap, {alice, 7001}, {peer, 7001}).ClientSends(pb::Text(std::string(20, '\x02')));
    pb::UdpExchange(cap, {alice, 7002}, {pb::Ip("192.0.2.93"), 7001}).ClientSends(pb::Text(std::string(21, '\x02')));

    // The HTTP gateway: request and response of the messenger's type.
    const std::string body = "VER 1 MSNP15 CVR0\r\n";
    pb::TcpConversation(cap, {alice, 51002}, {pb::Ip("192.0.2.94"), 80})
        .Handshake()
        .ClientSends(pb::Text("POST /gateway/gateway.dll?Action=open&Server=NS HTTP/1.1\r\n"
                              "Host: gateway.messenger.hotmail.com\r\n"
                              "Content-Type: application/x-msn-messenger\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: application/x-msn-messenger\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body))
        .Close();

    // Three capitals that are no command of the table, on 1863.
    pb::TcpConversation(cap, {alice, 51003}, {server, 1863})
        .Handshake()
        .ClientSends(pb::Text("ABC 1 MSNP15\r\n"))
        .Close();
  });
}
