// Crafted captures of the imap golden test: a session on 143 with LOGIN,
// SELECT, a FETCH of a whole message whose literal is split over three
// segments, a UID FETCH of envelope, flags, size and UID, and LOGOUT; a
// session that ends at STARTTLS; a server on 143 that does not greet with
// "* OK".
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.5.0.2");
const pb::Address kServer = pb::Ip("192.0.2.143");

const std::string kMessage =
    "From: Dave <dave@example.org>\r\n"
    "To: erin@example.com\r\n"
    "Subject: Holiday photos\r\n"
    "Content-Type: multipart/mixed; boundary=b42\r\n"
    "\r\n"
    "\r\n--b42\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Two pictures from the coast.\r\n"
    "--b42\r\n"
    "Content-Type: image/jpeg\r\n"
    "Content-Disposition: attachment; filename=beach.jpg\r\n"
    "\r\n"
    "/9j/4AAQSkZJRgABAQ==\r\n"
    "--b42--\r\n";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "imap", [](pb::Capture& cap) {
    const std::string literal_head = "* 1 FETCH (FLAGS (\\Seen) BODY[] {" + std::to_string(kMessage.size()) + "}\r\n";
    // The password ("hunter2") reaches no attribute.
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 143})
        .Handshake()
        .ServerSends(pb::Text("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"))
        .ClientSends(pb::Text("a1 LOGIN erin hunter2\r\n"))
        .ServerSends(pb::Text("a1 OK LOGIN completed\r\n"))
        .ClientSends(pb::Text("a2 SELECT INBOX\r\n"))
        .ServerSends(pb::Text("* 3 EXISTS\r\n* FLAGS (\\Answered \\Seen)\r\na2 OK [READ-WRITE] SELECT completed\r\n"))
        .ClientSends(pb::Text("a3 FETCH 1 (FLAGS BODY[])\r\n"))
        .ServerSends(pb::Text(literal_head + kMessage.substr(0, 60)))
        .ServerSends(pb::Text(kMessage.substr(60, 200)))
        .ServerSends(pb::Text(kMessage.substr(260) + ")\r\na3 OK FETCH completed\r\n"))
        .ClientSends(pb::Text("a4 UID FETCH 7 (UID RFC822.SIZE FLAGS ENVELOPE)\r\n"))
        .ServerSends(pb::Text("* 2 FETCH (UID 7 RFC822.SIZE 2048 FLAGS (\\Flagged) ENVELOPE "
                              "(\"Mon, 7 Dec 2026 10:00:00 +0000\" \"Lunch on Friday?\" "
                              "((\"Frank\" NIL \"frank\" \"example.net\")) NIL NIL "
                              "((NIL NIL \"erin\" \"example.com\")) NIL NIL NIL \"<m7@example.net>\"))\r\n"
                              "a4 OK UID FETCH completed\r\n"))
        .ClientSends(pb::Text("a5 LOGOUT\r\n"))
        .ServerSends(pb::Text("* BYE logging out\r\na5 OK LOGOUT completed\r\n"))
        .Close();

    // STARTTLS ends the parsing; the connection stays IMAP.
    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 143})
        .Handshake()
        .ServerSends(pb::Text("* ok IMAP4rev1 ready\r\n"))
        .ClientSends(pb::Text("s1 STARTTLS\r\n"))
        .ServerSends(pb::Text("s1 OK Begin TLS negotiation now\r\n"))
        .ClientSends(pb::Text(std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00", 10)))
        .Close();

    // Not IMAP: a greeting of another protocol on 220.
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 220})
        .Handshake()
        .ServerSends(pb::Text("HELLO there\r\n"))
        .ClientSends(pb::Text("x1 CAPABILITY\r\n"))
        .Close();
  });
}
