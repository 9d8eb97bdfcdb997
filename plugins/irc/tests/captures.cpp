// Crafted captures of the irc golden tests: a client session on 6667 with
// a line cut over two segments and DCC offers both ways, the transfer
// connection one of them announces, a session on another port, a web
// request on 6667, and TLS handshakes whose server names are (or are not)
// those of IRC networks.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

pb::Bytes Wire(const t::Bytes& s) { return pb::Bytes(s.begin(), s.end()); }

const pb::Address kAlice = pb::Ip("10.3.0.2");
const pb::Address kServer = pb::Ip("192.0.2.67");
const pb::Address kBob = pb::Ip("192.0.2.68");

void TlsHandshake(pb::Capture& cap, uint16_t client_port, const char* server, uint16_t port, const char* name) {
  pb::TcpConversation c(cap, {kAlice, client_port}, {pb::Ip(server), port});
  const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, name}}))));
  const t::Bytes flight = t::RecordBytes(22, t::Message(2, t::ServerHelloBody("")) + t::Message(14, ""));
  c.Handshake().ClientSends(Wire(hello)).ServerSends(Wire(flight)).ClientAcks().Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "irc", [](pb::Capture& cap) {
    // Alice's session: registration, a JOIN, a message cut after "hel",
    // her DCC SEND of a quoted name with a blank to bob (her address
    // 10.3.0.2 as its 32-bit number, port 5000), an offer from bob relayed
    // by the server (192.0.2.68, port 6000), and one whose quoted name has
    // no closing quote.
    pb::TcpConversation(cap, {kAlice, 50001}, {kServer, 6667})
        .Handshake()
        .ClientSends(pb::Text("NICK alice\r\nUSER alice 0 * :Alice A.\r\n"))
        .ServerSends(pb::Text(":irc.example.net NOTICE * :*** Looking up your hostname\r\n"
                              ":irc.example.net 001 alice :Welcome to the network, alice\r\n"))
        .ClientSends(pb::Text("JOIN #zorv\r\n"))
        .ServerSends(pb::Text(":alice!alice@10.3.0.2 JOIN #zorv\r\n"))
        .ClientSends(pb::Text("PRIVMSG #zorv :hel"))
        .ClientSends(pb::Text("lo there\r\n"))
        .ClientSends(pb::Text("PRIVMSG bob :\x01" "DCC SEND \"my notes.txt\" 167968770 5000 1024\x01\r\n"))
        .ServerSends(pb::Text(":bob!bob@192.0.2.68 PRIVMSG alice :\x01" "DCC SEND report.pdf 3221226052 6000 2048\x01\r\n"))
        .ServerSends(pb::Text(":bob!bob@192.0.2.68 PRIVMSG alice :\x01" "DCC SEND \"broken.txt 3221226052 6001\x01\r\n"))
        .ClientSends(pb::Text("QUIT :bye\r\n"))
        .Close();

    // Bob fetches alice's file: her side sends first.  Another client to
    // the port of the broken offer stays unnamed.
    cap.Advance(2000000);
    pb::TcpConversation(cap, {kBob, 50100}, {kAlice, 5000})
        .Handshake()
        .ServerSends(pb::Text(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)))
        .ClientSends(pb::Text(std::string("\0\0\0\x10", 4)))
        .Close();
    pb::TcpConversation(cap, {pb::Ip("10.3.0.9"), 50101}, {kBob, 6001})
        .Handshake()
        .ServerSends(pb::Text(std::string("\x01\x02\x03\x04", 4)))
        .Close();

    // Another port: the first packet passes, the second names it.
    pb::TcpConversation(cap, {kAlice, 50002}, {kServer, 7000})
        .Handshake()
        .ClientSends(pb::Text("NICK carol\r\n"))
        .ClientSends(pb::Text("USER carol 0 * :Carol\r\n"))
        .ServerSends(pb::Text(":irc.example.net NOTICE carol :hi\r\n"))
        .Close();

    // Not IRC on 6667.
    pb::TcpConversation(cap, {kAlice, 50003}, {kServer, 6667})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"))
        .Close();

    // TLS: by "irc.*", by a network's row on its port, the same name on
    // another port, and "irc." with one more label only.
    TlsHandshake(cap, 50010, "192.0.2.80", 6697, "irc.libera.chat");
    TlsHandshake(cap, 50011, "192.0.2.81", 6697, "chat.freenode.net");
    TlsHandshake(cap, 50012, "192.0.2.81", 9999, "chat.freenode.net");
    TlsHandshake(cap, 50013, "192.0.2.82", 9999, "eu.hackint.org");
    TlsHandshake(cap, 50014, "192.0.2.83", 443, "irc.example");
  });
}
