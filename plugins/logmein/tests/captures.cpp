// Crafted captures of the logmein plug-in's golden test: the UDP request
// and its answer, and a request that is not answered alike.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Datagram(size_t size, const std::string& session) {
  std::string d = std::string{static_cast<char>(size), 0, 1, 0} + session;
  d.resize(size, '\x5a');
  return pb::Text(d);
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "logmein", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.65.0.2");
    const pb::Address relay = pb::Ip("198.51.100.65");
    const std::string session = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff\x10";
    pb::UdpExchange(cap, {client, 50500}, {relay, 1152})
        .ClientSends(Datagram(24, session))
        .ServerSends(Datagram(36, session));
    pb::UdpExchange(cap, {client, 50501}, {relay, 1152})
        .ClientSends(Datagram(24, session))
        .ServerSends(Datagram(24, std::string(16, '\x01')));
  });
}
