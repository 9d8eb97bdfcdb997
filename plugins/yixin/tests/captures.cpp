// Crafted captures of the yixin golden test: requests named by Host, URL,
// header and User-Agent rules, an upload URL with its parameters in order
// and out of order, a location-server reply whose first link names the
// next connection to that server, a literal IPv4 Host learnt from the
// messenger's User-Agent (and one with a '*' that is not), and a TLS
// handshake to the service.
#include <string>

#include "pktbuild/tls_wire.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tls::test;

const pb::Address kClient = pb::Ip("10.6.0.2");
const pb::Address kWeb = pb::Ip("203.0.113.40");
const pb::Address kLocation = pb::Ip("203.0.113.41");
const pb::Address kBare = pb::Ip("203.0.113.42");

void Request(pb::Capture& cap, uint16_t client_port, const pb::Address& server, const std::string& request) {
  pb::TcpConversation(cap, {kClient, client_port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "yixin", [](pb::Capture& cap) {
    // By Host, by URL, by the private header, by the Chinese User-Agent.
    Request(cap, 50001, kWeb, "GET /app.apk HTTP/1.1\r\nHost: yixin.dl.126.net\r\n\r\n");
    Request(cap, 50002, kWeb, "GET /yixinpublic/p.html HTTP/1.1\r\nHost: www.example.net\r\n\r\n");
    Request(cap, 50003, kWeb, "GET /msg HTTP/1.1\r\nHost: www.example.net\r\nYX-PN: 1\r\n\r\n");
    Request(cap, 50004, kWeb,
            "GET / HTTP/1.1\r\nHost: www.example.net\r\nUser-Agent: \xE6\x98\x93\xE4\xBF\xA1/5.0\r\n\r\n");
    // Uploads: parameters in order, then sid third.
    Request(cap, 50005, kWeb,
            "POST /nos/upload?uid=1001&sid=ab12&resourceType=2 HTTP/1.1\r\nHost: nos.example.net\r\n"
            "Expect: 100-continue\r\nContent-Length: 0\r\n\r\n");
    Request(cap, 50006, kWeb,
            "POST /nos/upload?uid=1001&resourceType=2&sid=ab12 HTTP/1.1\r\nHost: nos.example.net\r\n"
            "Expect: 100-continue\r\nContent-Length: 0\r\n\r\n");

    // The location server names two servers; the first (the same host) is
    // learnt, and the next connection to it is YIXIN from its first packet.
    const std::string list = "{\"code\":200,\"link\":[\"203.0.113.41:8443\",\"203.0.113.50:8443\"]}";
    pb::TcpConversation(cap, {kClient, 50010}, {kLocation, 80})
        .Handshake()
        .ClientSends(pb::Text("GET /lbs/conf.do HTTP/1.1\r\nHost: lbs.yixin.im\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(list.size()) + "\r\n\r\n" + list))
        .Close();
    cap.Advance(1000000);
    pb::TcpConversation(cap, {kClient, 50011}, {kLocation, 8443})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x00\x10\x01\x02", 4)))
        .Close();
    pb::TcpConversation(cap, {kClient, 50012}, {kLocation, 8444})
        .Handshake()
        .ClientSends(pb::Text(std::string("\x00\x10\x01\x02", 4)))
        .Close();

    // The messenger's User-Agent to a bare address learns that Host: a
    // browser's request to it is YIXIN too.  A Host with a '*' learns
    // nothing, so a request to 203.0.113.43 stays HTTP.
    Request(cap, 50020, kBare, "GET /msg HTTP/1.1\r\nHost: 203.0.113.42\r\nUser-Agent: yixin_android\r\n\r\n");
    Request(cap, 50021, kBare, "GET /msg HTTP/1.1\r\nHost: 203.0.113.4*\r\nUser-Agent: YIXIN-PC\r\n\r\n");
    cap.Advance(1000000);
    Request(cap, 50022, kBare, "GET /msg HTTP/1.1\r\nHost: 203.0.113.42\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
    Request(cap, 50023, kBare, "GET /msg HTTP/1.1\r\nHost: 203.0.113.43\r\nUser-Agent: Mozilla/5.0\r\n\r\n");

    // TLS to the service.
    pb::TcpConversation tls(cap, {kClient, 50030}, {kWeb, 443});
    const t::Bytes hello = t::RecordBytes(22, t::Message(1, t::ClientHelloBody(t::SniExtension({{0, "www.yixin.im"}}))));
    tls.Handshake().ClientSends(pb::Bytes(hello.begin(), hello.end())).Close();
  });
}
