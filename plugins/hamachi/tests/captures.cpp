// Crafted captures of the hamachi golden test: the TCP session message
// (whose opener is learnt, so that its short UDP packets are named), the
// zero datagram on UDP 17771, the four-byte exchange on TCP 443, and near
// misses.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/leading_bytes.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.50.1.2");
const pb::Address kOther = pb::Ip("10.50.1.9");
const pb::Address kServer = pb::Ip("198.51.100.70");
const pb::Address kPeer = pb::Ip("198.51.100.71");

pb::Bytes Bytes(std::initializer_list<int> bytes, size_t size) {
  const std::string s = pb::LeadingBytes(bytes, size);
  return pb::Bytes(s.begin(), s.end());
}

pb::Bytes Hello(int type) { return Bytes({0, 0, 0, 20, 0, 0, 0, 0, 1, type, 20, 7, 7, 7}, 24); }

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "hamachi", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 50001}, {kServer, 12975})
        .Handshake()
        .ClientSends(Hello(30))
        .ServerSends(Bytes({1, 2, 3, 4}, 40))
        .Close();
    cap.Advance(1000000);
    // The learnt client's short datagrams to a peer, and another host's.
    pb::UdpExchange(cap, {kClient, 40001}, {kPeer, 40002}).ClientSends(pb::Text("ping")).ServerSends(pb::Text("pong"));
    pb::UdpExchange(cap, {kOther, 40001}, {kPeer, 40002}).ClientSends(pb::Text("ping")).ServerSends(pb::Text("pong"));
    pb::UdpExchange(cap, {kOther, 40003}, {kServer, 17771}).ClientSends(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 3}, 76));
    pb::TcpConversation(cap, {kOther, 50002}, {kServer, 443})
        .Handshake()
        .ClientSends(pb::Text("abcd"))
        .ServerSends(pb::Text("efgh"))
        .Close();
    // A session message of type 24.
    pb::TcpConversation(cap, {kOther, 50003}, {kServer, 12975}).Handshake().ClientSends(Hello(24)).Close();
  });
}
