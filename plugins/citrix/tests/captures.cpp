// Crafted captures of the citrix plug-in's golden test: the front end
// hands out an ICA file, then an ICA session between the same hosts
// (whose published application's title is reported again and whose
// frames carry their priorities), a CGP stream, an IMA record, a near
// miss, and another client's ICA file whose title holds "Title=" (both
// values are reported).
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

std::string Frame(int priority, const std::string& payload) {
  return std::string{static_cast<char>(payload.size() & 0xFF),
                     static_cast<char>(((payload.size() >> 8) & 0x3F) | (priority << 6))} +
         payload;
}

const std::string kIcaFile =
    "[Encoding]\r\nInputEncoding=UTF8\r\n\r\n[WFClient]\r\nVersion=2\r\n\r\n[ApplicationServers]\r\n"
    "Notepad=\r\n\r\n[Notepad]\r\nAddress=10.71.0.80:1494\r\nInitialProgram=#Notepad\r\nTitle=Notepad\r\n"
    "TransportDriver=TCP/IP\r\n";

std::string ImaRecord() {
  std::string r(15, '\x01');
  for (char c : std::string("CITRIX")) r += std::string{c, '\0'};
  r.resize(45, '\x02');
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "citrix", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.71.0.2");
    const pb::Address server = pb::Ip("10.71.0.80");
    pb::TcpConversation(cap, {client, 51100}, {server, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /Citrix/PNAgent/launch.ica?app=Notepad HTTP/1.1\r\nHost: 10.71.0.80\r\n"
                              "User-Agent: PNAMain.exe\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: application/x-ica; charset=utf-8\r\nContent-Length: " +
                              std::to_string(kIcaFile.size()) + "\r\n\r\n" + kIcaFile))
        .Close();
    cap.Advance(2000000);
    const std::string opening("\x7f\x7f" "ICA\0", 6);
    pb::TcpConversation(cap, {client, 51101}, {server, 1494})
        .Handshake()
        .ServerSends(pb::Text(opening))
        .ClientSends(pb::Text(opening))
        .ClientSends(pb::Text(std::string("\x04\x00\x00", 3)))
        .ClientSends(pb::Text(Frame(0, "init") + Frame(2, "keyboard")))
        .ServerSends(pb::Text(Frame(1, "display") + Frame(3, "audio")))
        .Close();
    pb::TcpConversation(cap, {client, 51102}, {server, 2598})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x1a" "CGP/01\x00\x04", 9)))
        .Close();
    pb::TcpConversation(cap, {client, 51103}, {server, 2513})
        .Handshake()
        .ClientSends(pb::Text(ImaRecord()))
        .Close();
    pb::TcpConversation(cap, {client, 51104}, {server, 1494})
        .Handshake()
        .ClientSends(pb::Text("\x7f\x7fIAC"))
        .Close();
    const std::string nested = "[App]\r\nTitle=My Title=App\r\n";
    pb::TcpConversation(cap, {pb::Ip("10.71.0.3"), 51105}, {server, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /Citrix/XenApp/launch.ica HTTP/1.1\r\nHost: 10.71.0.80\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: application/x-ica\r\nContent-Length: " +
                              std::to_string(nested.size()) + "\r\n\r\n" + nested))
        .Close();
  });
}
