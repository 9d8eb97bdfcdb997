// Crafted captures of the telnet plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "telnet", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.40.0.3");
    const pb::Address server = pb::Ip("192.0.2.23");
    const std::string do_terminal_type = Bytes({0xFF, 0xFD, 0x18});
    const std::string will_terminal_type = Bytes({0xFF, 0xFB, 0x18});
    const std::string send_terminal_type = Bytes({0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0});
    auto terminal_is = [](const std::string& name) {
      return Bytes({0xFF, 0xFA, 0x18, 0x00}) + name + Bytes({0xFF, 0xF0});
    };
    // A Unix login: the server's offers, the terminal type, the prompt.
    pb::TcpConversation(cap, {client, 47000}, {server, 23})
        .Handshake()
        .ServerSends(pb::Text(do_terminal_type + Bytes({0xFF, 0xFD, 0x20, 0xFF, 0xFD, 0x23, 0xFF, 0xFD, 0x27})))
        .ClientSends(pb::Text(will_terminal_type + Bytes({0xFF, 0xFC, 0x20, 0xFF, 0xFC, 0x23, 0xFF, 0xFC, 0x27})))
        .ServerSends(pb::Text(send_terminal_type))
        .ClientSends(pb::Text(terminal_is("XTERM")))
        .ServerSends(pb::Text("\r\nDebian GNU/Linux 12\r\nlogin: "))
        .ClientSends(pb::Text("alice\r\n"))
        .Close();
    // A mainframe that asks for TN3270E at once.
    pb::TcpConversation(cap, {client, 47001}, {server, 23})
        .Handshake()
        .ServerSends(pb::Text(Bytes({0xFF, 0xFD, 0x28})))
        .ClientSends(pb::Text(Bytes({0xFF, 0xFB, 0x28})))
        .Close();
    // One that agrees on an IBM 3278 terminal, on another port.
    pb::TcpConversation(cap, {client, 47002}, {server, 2323})
        .Handshake()
        .ServerSends(pb::Text(do_terminal_type))
        .ClientSends(pb::Text(will_terminal_type))
        .ServerSends(pb::Text(send_terminal_type))
        .ClientSends(pb::Text(terminal_is("IBM-3278-2-E")))
        .Close();
    // Not Telnet: a banner in clear text on 23, and IAC bytes inside other
    // data on 2323.
    pb::TcpConversation(cap, {client, 47003}, {server, 23})
        .Handshake()
        .ServerSends(pb::Text("Welcome\r\nlogin: "))
        .Close();
    pb::TcpConversation(cap, {client, 47004}, {server, 2323})
        .Handshake()
        .ClientSends(pb::Text("ab" + Bytes({0xFF, 0xFD, 0x18, 0x00})))
        .Close();
  });
}
