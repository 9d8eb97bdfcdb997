// Crafted captures of the jondo golden test: a framed mix packet from the
// client, a cascade description from the server, the client's statistics
// header and the vendor's site, and near misses (a frame without data, a
// cascade description sent by the client).
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.90.1.2");
const pb::Address kMix = pb::Ip("198.51.100.110");
const pb::Address kWeb = pb::Ip("203.0.113.110");

std::string Framed(const std::string& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  return std::string("\xFF\x00\xF0\x0F", 4) +
         std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         data + std::string("\xFF\x00\xE1\x1E", 4);
}

std::string Cascade() {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MixCascade id=\"cascade-1\"><Name>Test</Name></MixCascade>";
  const size_t n = text.size() + 2;
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + text;
}

void Get(pb::Capture& cap, uint16_t port, const std::string& headers) {
  pb::TcpConversation(cap, {kClient, port}, {kWeb, 80})
      .Handshake()
      .ClientSends(pb::Text("GET / HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "jondo", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 45001}, {kMix, 6544})
        .Handshake()
        .ClientSends(pb::Text(Framed("mix data")))
        .ServerSends(pb::Text(Framed("answer")))
        .Close();
    pb::TcpConversation(cap, {kClient, 45002}, {kMix, 6544}).Handshake().ServerSends(pb::Text(Cascade())).Close();
    pb::TcpConversation(cap, {kClient, 45003}, {kMix, 6544}).Handshake().ClientSends(pb::Text(Framed(""))).Close();
    pb::TcpConversation(cap, {kClient, 45004}, {kMix, 6544}).Handshake().ClientSends(pb::Text(Cascade())).Close();
    Get(cap, 45005, "Host: www.example.org\r\nstatistics-anonlib-version: 00.20.001\r\n");
    Get(cap, 45006, "Host: www.jondos.de\r\n");
    Get(cap, 45007, "Host: www.example.org\r\n");
  });
}
