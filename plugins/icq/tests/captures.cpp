// Crafted capture of the icq golden test: a sign-on on 5190 whose server
// frame comes in two segments, followed by the client's frame with the
// client key; the OSCAR session request whose reply names the messaging
// server, and the next connection to that server, named from its first
// packet; a web server answering "AIM/" and the next request to its
// address; the service's site and its TLS name.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

using namespace pktbuild;
namespace t = zorv::tls::test;

Bytes ClientHello(const std::string& server_name) {
  const t::Bytes hello =
      t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, server_name}}) + t::Extension(23, ""))));
  return Bytes(hello.begin(), hello.end());
}

std::string Flap(uint8_t channel, uint16_t sequence, const std::string& data) {
  std::string f = "*";
  f.push_back(static_cast<char>(channel));
  f.push_back(static_cast<char>(sequence >> 8));
  f.push_back(static_cast<char>(sequence));
  f.push_back(static_cast<char>(data.size() >> 8));
  f.push_back(static_cast<char>(data.size()));
  return f + data;
}

const std::string kVersion1("\0\0\0\1", 4);

std::string Response(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  return WriteCaptureFile(argc, argv, "icq", [](Capture& cap) {
    const Address client = Ip("10.33.0.2");
    // Sign-on on 5190: the server's frame cut after its header, then the
    // client's frame carrying the client key.
    const std::string hello = Flap(1, 0x3000, kVersion1);
    const std::string key = "ICQ Client Key";
    const std::string login = kVersion1 + std::string("\0\x01\0\x05", 4) + "12345" + std::string("\0\x4c", 2) +
                              std::string(1, '\0') + static_cast<char>(key.size()) + key;
    TcpConversation(cap, {client, 54000}, {Ip("198.51.100.70"), 5190})
        .Handshake()
        .ServerSends(Text(hello.substr(0, 6)))
        .ServerSends(Text(hello.substr(6)))
        .ClientSends(Text(Flap(1, 0x4000, login)))
        .Close();

    // The OSCAR session request; the reply names the messaging server
    // (the same host here) on port 5191.
    const Address api = Ip("198.51.100.71");
    const std::string reply =
        "<?xml version=\"1.0\"?><response><statusCode>200</statusCode><data><host>198.51.100.71</host>"
        "<port>5191</port><cookie>Q09PS0lF</cookie></data></response>";
    TcpConversation(cap, {client, 54001}, {api, 80})
        .Handshake()
        .ClientSends(Text("GET /aim/startOSCARSession?f=xml&k=ic1rtwz1s1Hj1O0r HTTP/1.1\r\n"
                          "Host: api.oscar.aol.com\r\n\r\n"))
        .ServerSends(Text(Response("Content-Type: text/xml\r\n", reply)))
        .Close();
    cap.Advance(1000000);
    // The learnt server: its first delivery holds two frames (not one
    // frame for the aim plug-in), and the learnt rule names it.
    TcpConversation(cap, {client, 54002}, {api, 5191})
        .Handshake()
        .ServerSends(Text(hello + Flap(2, 0x3001, std::string("\0\x01\0\x03\0\0\0\0\0\0", 10))))
        .ClientSends(Text(Flap(1, 0x4001, kVersion1)))
        .Close();
    // A second connection to the same server and port: the rule was for
    // one use.
    TcpConversation(cap, {client, 54003}, {api, 5191})
        .Handshake()
        .ServerSends(Text(hello + Flap(2, 0x3001, std::string("\0\x01\0\x03\0\0\0\0\0\0", 10))))
        .Close();

    // A web server that answers as "AIM/", and the next request to its
    // address.
    const Address web = Ip("198.51.100.72");
    TcpConversation(cap, {client, 54004}, {web, 80})
        .Handshake()
        .ClientSends(Text("GET /status HTTP/1.1\r\nHost: status.example.net\r\n\r\n"))
        .ServerSends(Text(Response("Server: AIM/1.0\r\n", "up")))
        .Close();
    cap.Advance(1000000);
    TcpConversation(cap, {client, 54005}, {web, 80})
        .Handshake()
        .ClientSends(Text("GET /status HTTP/1.1\r\nHost: 198.51.100.72\r\n\r\n"))
        .ServerSends(Text(Response("", "up")))
        .Close();

    // The site and its TLS name.
    TcpConversation(cap, {client, 54006}, {Ip("198.51.100.73"), 80})
        .Handshake()
        .ClientSends(Text("GET /en HTTP/1.1\r\nHost: www.icq.com\r\n\r\n"))
        .ServerSends(Text(Response("", "ok")))
        .Close();
    TcpConversation(cap, {client, 54007}, {Ip("198.51.100.73"), 443})
        .Handshake()
        .ClientSends(ClientHello("www.icq.com"))
        .Close();
  });
}
