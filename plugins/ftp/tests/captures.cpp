// Crafted captures of the ftp golden tests: a control session on port 21
// that negotiates data connections in passive (PASV, EPSV) and active
// (PORT, EPRT) mode, a number above 255 that spills into its neighbour, an
// announcement that must teach nothing (the unspecified address), a data
// connection opened after the announcement's 10 seconds, a session on
// another port and a client that speaks a command word to a greeting that
// is not FTP's.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.21.0.2");
const pb::Address kServer = pb::Ip("192.0.2.21");

pb::Bytes Data(const char* text) { return pb::Text(text); }

// The control connection's handshake, greeting and anonymous login.
void LogIn(pb::TcpConversation& control) {
  control.Handshake()
      .ServerSends(Data("220 zorv FTP server ready\r\n"))
      .ClientSends(Data("USER anonymous\r\n"))
      .ServerSends(Data("331 Please specify the password.\r\n"))
      .ClientSends(Data("PASS guest@example.com\r\n"))
      .ServerSends(Data("230 Login successful.\r\n"));
}

// A data connection that the client opens and the server fills.
void Download(pb::Capture& cap, uint16_t client_port, uint16_t server_port, const char* contents) {
  pb::TcpConversation(cap, {kClient, client_port}, {kServer, server_port})
      .Handshake()
      .ServerSends(Data(contents))
      .ClientAcks()
      .Close();
}

// Sessions whose data connections lie on another address pair than the
// control connection, so on another worker when there are several: three
// PASV replies that name another server, two PORT commands of clients
// behind a NAT that name its outside address (ftpthreads).
void ThirdAddressSessions(pb::Capture& cap) {
  for (int n = 1; n <= 5; ++n) {
    const std::string last = std::to_string(n);
    const pb::Address client = pb::Ip(("10.21.1." + last).c_str());
    const pb::Address server = pb::Ip(("192.0.2." + std::to_string(100 + n)).c_str());
    pb::TcpConversation control(cap, {client, 40021}, {server, 21});
    LogIn(control);
    const uint16_t port = static_cast<uint16_t>(5000 + n);
    const std::string port_text = std::to_string(port / 256) + "," + std::to_string(port % 256);
    if (n <= 3) {
      const std::string other = "198.51.100." + std::to_string(10 + n);
      control.ClientSends(Data("PASV\r\n"))
          .ServerSends(pb::Text("227 Entering Passive Mode (198,51,100," + std::to_string(10 + n) + "," +
                                port_text + ").\r\n"));
      control.ClientSends(Data("RETR report.txt\r\n")).ServerSends(Data("150 Opening data connection.\r\n"));
      pb::TcpConversation(cap, {client, 40022}, {pb::Ip(other.c_str()), port})
          .Handshake()
          .ServerSends(Data("quarterly report\n"))
          .ClientAcks()
          .Close();
    } else {
      const std::string outside = "203.0.113." + last;
      control.ClientSends(pb::Text("PORT 203,0,113," + last + "," + port_text + "\r\n"))
          .ServerSends(Data("200 PORT command successful.\r\n"));
      control.ClientSends(Data("LIST\r\n")).ServerSends(Data("150 Here comes the directory listing.\r\n"));
      pb::TcpConversation(cap, {server, 20}, {pb::Ip(outside.c_str()), port})
          .Handshake()
          .ClientSends(Data("-rw-r--r-- 1 ftp ftp 25 report.txt\r\n"))
          .ServerAcks()
          .Close();
    }
    control.ServerSends(Data("226 Transfer complete.\r\n"));
    control.ClientSends(Data("QUIT\r\n")).ServerSends(Data("221 Goodbye.\r\n")).Close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = pb::WriteCaptureFile(argc, argv, "ftpthreads", ThirdAddressSessions)) return failed;
  return pb::WriteCaptureFile(argc, argv, "ftp", [](pb::Capture& cap) {
    pb::TcpConversation control(cap, {kClient, 40021}, {kServer, 21});
    LogIn(control);

    // Passive: the client opens the data connection to 192.0.2.21:5001.
    control.ClientSends(Data("PASV\r\n")).ServerSends(Data("227 Entering Passive Mode (192,0,2,21,19,137).\r\n"));
    control.ClientSends(Data("RETR report.txt\r\n")).ServerSends(Data("150 Opening data connection.\r\n"));
    Download(cap, 40022, 5001, "quarterly report, page 1\n");
    control.ServerSends(Data("226 Transfer complete.\r\n"));

    // Extended passive: the port of the server that answers, 6446.
    control.ClientSends(Data("EPSV\r\n")).ServerSends(Data("229 Entering Extended Passive Mode (|||6446|)\r\n"));
    control.ClientSends(Data("STOR upload.bin\r\n")).ServerSends(Data("150 Ok to send data.\r\n"));
    pb::TcpConversation(cap, {kClient, 40023}, {kServer, 6446})
        .Handshake()
        .ClientSends(Data("uploaded bytes\n"))
        .ServerAcks()
        .Close();
    control.ServerSends(Data("226 Transfer complete.\r\n"));

    // Active: the server connects from port 20 to 10.21.0.2:5002, the PORT
    // command cut over two segments.
    control.ClientSends(Data("PORT 10,21,0,2,")).ClientSends(Data("19,138\r\n"));
    control.ServerSends(Data("200 PORT command successful.\r\n"));
    control.ClientSends(Data("LIST\r\n")).ServerSends(Data("150 Here comes the directory listing.\r\n"));
    pb::TcpConversation(cap, {kServer, 20}, {kClient, 5002})
        .Handshake()
        .ClientSends(Data("-rw-r--r-- 1 ftp ftp 25 report.txt\r\n"))
        .ServerAcks()
        .Close();
    control.ServerSends(Data("226 Directory send OK.\r\n"));

    // Extended active: 10.21.0.2 port 6275.
    control.ClientSends(Data("EPRT |1|10.21.0.2|6275|\r\n")).ServerSends(Data("200 EPRT command successful.\r\n"));
    control.ClientSends(Data("RETR notes.txt\r\n")).ServerSends(Data("150 Opening data connection.\r\n"));
    pb::TcpConversation(cap, {kServer, 20}, {kClient, 6275})
        .Handshake()
        .ClientSends(Data("meeting notes\n"))
        .ServerAcks()
        .Close();
    control.ServerSends(Data("226 Transfer complete.\r\n"));

    // A number above 255 spills into the neighbouring byte (300, 1 is port
    // 11265), whatever the server answers; the unspecified address teaches
    // nothing, since it would stand for every host on port 5004.
    control.ClientSends(Data("PORT 10,21,0,2,300,1\r\n")).ServerSends(Data("501 Illegal PORT command.\r\n"));
    control.ClientSends(Data("PORT 0,0,0,0,19,140\r\n")).ServerSends(Data("501 Illegal PORT command.\r\n"));
    pb::TcpConversation(cap, {kServer, 20}, {kClient, 11265}).Handshake().ClientSends(Data("spill\n")).Close();
    pb::TcpConversation(cap, {pb::Ip("10.21.0.9"), 40030}, {pb::Ip("198.51.100.7"), 5004})
        .Handshake()
        .ClientSends(Data("not a data connection\n"))
        .Close();

    // Too late: the data connection comes 15 s after its 227 reply.
    control.ClientSends(Data("PASV\r\n")).ServerSends(Data("227 Entering Passive Mode (192,0,2,21,19,141).\r\n"));
    cap.Advance(15000000);
    Download(cap, 40024, 5005, "too late\n");
    control.ClientSends(Data("QUIT\r\n")).ServerSends(Data("221 Goodbye.\r\n")).Close();

    // Another port; the command word in lower case.
    pb::TcpConversation(cap, {kClient, 40025}, {kServer, 2121})
        .Handshake()
        .ServerSends(Data("220-Welcome\r\n220 ready\r\n"))
        .ClientSends(Data("user alice\r\n"))
        .ServerSends(Data("331 Password required.\r\n"))
        .ClientSends(Data("QUIT\r\n"))
        .Close();

    // A greeting that is not FTP's (code 230) and a client word not in the
    // table after a 220: neither is FTP (the second is a mail session).
    pb::TcpConversation(cap, {kClient, 40026}, {kServer, 2122})
        .Handshake()
        .ServerSends(Data("230 hello\r\n"))
        .ClientSends(Data("USER bob\r\n"))
        .Close();
    pb::TcpConversation(cap, {kClient, 40027}, {kServer, 2123})
        .Handshake()
        .ServerSends(Data("220 service ready\r\n"))
        .ClientSends(Data("EHLO client.example\r\n"))
        .Close();
  });
}
