// Crafted captures of the smtp golden test: a session on 25 with EHLO, an
// AUTH LOGIN exchange, MAIL, two RCPT and a multipart message with an
// attachment whose header arrives in two segments; a STARTTLS session on
// 587 whose TLS bytes follow the server's 220; a client that speaks before
// any greeting on 25.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.4.0.2");
const pb::Address kServer = pb::Ip("192.0.2.25");

const char kHeaderStart[] =
    "From: Alice Example <alice@example.org>\r\n"
    "To: Bob <bob@example.com>, carol@example.net\r\n";
const char kHeaderRest[] =
    "Subject: Quarterly figures\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"zorv-b1\"\r\n"
    "\r\n";
const char kBody[] =
    "This is a multi-part message in MIME format.\r\n"
    "--zorv-b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "The figures are attached.\r\n"
    "--zorv-b1\r\n"
    "Content-Type: application/pdf; name=\"figures-q3.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"figures-q3.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSPj4Kc3RyZWFtCg==\r\n"
    "--zorv-b1--\r\n"
    ".\r\n";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "smtp", [](pb::Capture& cap) {
    // The password of the AUTH LOGIN exchange ("c2VjcmV0" is "secret")
    // reaches no attribute.
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 25})
        .Handshake()
        .ServerSends(pb::Text("220 mail.example.com ESMTP ready\r\n"))
        .ClientSends(pb::Text("EHLO client.example.org\r\n"))
        .ServerSends(pb::Text("250-mail.example.com\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n"))
        .ClientSends(pb::Text("AUTH LOGIN\r\n"))
        .ServerSends(pb::Text("334 VXNlcm5hbWU6\r\n"))
        .ClientSends(pb::Text("YWxpY2U=\r\n"))
        .ServerSends(pb::Text("334 UGFzc3dvcmQ6\r\n"))
        .ClientSends(pb::Text("c2VjcmV0\r\n"))
        .ServerSends(pb::Text("235 2.7.0 Authentication successful\r\n"))
        .ClientSends(pb::Text("MAIL FROM:<alice@example.org>\r\n"))
        .ServerSends(pb::Text("250 2.1.0 Ok\r\n"))
        .ClientSends(pb::Text("RCPT TO:<bob@example.com>\r\n"))
        .ServerSends(pb::Text("250 2.1.5 Ok\r\n"))
        .ClientSends(pb::Text("RCPT TO:<carol@example.net>\r\n"))
        .ServerSends(pb::Text("250 2.1.5 Ok\r\n"))
        .ClientSends(pb::Text("DATA\r\n"))
        .ServerSends(pb::Text("354 End data with <CR><LF>.<CR><LF>\r\n"))
        .ClientSends(pb::Text(kHeaderStart))
        .ClientSends(pb::Text(std::string(kHeaderRest) + kBody))
        .ServerSends(pb::Text("250 2.0.0 Ok: queued as 4711\r\n"))
        .ClientSends(pb::Text("QUIT\r\n"))
        .ServerSends(pb::Text("221 2.0.0 Bye\r\n"))
        .Close();

    // STARTTLS: once the server has said 220, the parsing ends; the
    // connection stays SMTP and the TLS bytes are not read as commands.
    pb::TcpConversation(cap, {kClient, 50002}, {kServer, 587})
        .Handshake()
        .ServerSends(pb::Text("220 mail.example.com ESMTP\r\n"))
        .ClientSends(pb::Text("ehlo client.example.org\r\n"))
        .ServerSends(pb::Text("250-mail.example.com\r\n250 STARTTLS\r\n"))
        .ClientSends(pb::Text("STARTTLS\r\n"))
        .ServerSends(pb::Text("220 2.0.0 Ready to start TLS\r\n"))
        .ClientSends(pb::Text(std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00", 10)))
        .ServerSends(pb::Text(std::string("\x16\x03\x03\x00\x02\x02\x00", 7)))
        .Close();

    // A client that speaks first is not SMTP.
    pb::TcpConversation(cap, {kClient, 50003}, {kServer, 25})
        .Handshake()
        .ClientSends(pb::Text("EHLO early.example.org\r\n"))
        .ServerSends(pb::Text("220 mail.example.com ESMTP\r\n"))
        .Close();
  });
}
