// Crafted captures of the pop3 golden test: a session on 110 with USER,
// PASS, LIST (a listing read as body) and RETR of a message with an
// attachment; a session on another port greeted by "-ERR"; an eBuddy
// session on 110 (the client speaks first), which stays eBuddy's.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.6.0.2");
const pb::Address kServer = pb::Ip("192.0.2.110");

const char kMessage[] =
    "From: Grace <grace@example.org>\r\n"
    "To: heidi@example.com\r\n"
    "Subject: Minutes of the meeting\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"pop-b7\"\r\n"
    "\r\n"
    "--pop-b7\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Minutes attached.\r\n"
    "--pop-b7\r\n"
    "Content-Type: application/vnd.oasis.opendocument.text; name=minutes.odt\r\n"
    "\r\n"
    "UEsDBBQAAAgAAA==\r\n"
    "--pop-b7--\r\n"
    ".\r\n";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "pop3", [](pb::Capture& cap) {
    // The password ("letmein") reaches no attribute.
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 110})
        .Handshake()
        .ServerSends(pb::Text("+OK POP3 server ready\r\n"))
        .ClientSends(pb::Text("USER heidi\r\n"))
        .ServerSends(pb::Text("+OK\r\n"))
        .ClientSends(pb::Text("PASS letmein\r\n"))
        .ServerSends(pb::Text("+OK maildrop has 1 message\r\n"))
        .ClientSends(pb::Text("LIST\r\n"))
        .ServerSends(pb::Text("+OK 1 messages\r\n1 612\r\n.\r\n"))
        .ClientSends(pb::Text("RETR 1\r\n"))
        .ServerSends(pb::Text("+OK 612 octets\r\n"))
        .ServerSends(pb::Text(kMessage))
        .ClientSends(pb::Text("QUIT\r\n"))
        .ServerSends(pb::Text("+OK bye\r\n"))
        .Close();

    // Any port: a server that answers "-ERR" first is POP3 too.
    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 2110})
        .Handshake()
        .ServerSends(pb::Text("-ERR too many connections\r\n"))
        .Close();

    // eBuddy on 110: the client speaks first; POP3 leaves it alone.
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 110})
        .Handshake()
        .ClientSends(pb::Text("e_version=3;e_client=android;e_mechanism=X-EBUDDY-PLATFORM;e_user=heidi;\r\n"))
        .ServerSends(pb::Text("e_status=ok;\r\n"))
        .Close();
  });
}
