// Crafted captures of the nfs plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}
// An RPC call with AUTH_NULL credentials and verifier, then `args`.
std::string Call(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, const std::string& args = "") {
  return U32(xid) + U32(0) + U32(2) + U32(program) + U32(version) + U32(procedure) + U32(0) + U32(0) + U32(0) +
         U32(0) + args;
}
std::string Reply(uint32_t xid) { return U32(xid) + U32(1) + U32(0) + U32(0) + U32(0) + U32(0); }
std::string RecordMarked(const std::string& m) { return U32(0x80000000u | static_cast<uint32_t>(m.size())) + m; }

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "nfs", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.7.0.2");
    const pb::Address server = pb::Ip("192.0.2.49");
    const std::string handle = U32(32) + std::string(32, '\x5a');
    // NFSv3 GETATTR over UDP and its reply.
    pb::UdpExchange(cap, {client, 1022}, {server, 2049})
        .ClientSends(pb::Text(Call(0x101, 100003, 3, 1, handle)))
        .ServerSends(pb::Text(Reply(0x101)));
    // MOUNT version 3 over UDP.
    pb::UdpExchange(cap, {client, 1023}, {server, 2049})
        .ClientSends(pb::Text(Call(0x102, 100005, 3, 1, U32(7) + "/export\0")));
    // NFSv4 COMPOUND over TCP, the first segment short of the program.
    const std::string framed = RecordMarked(Call(0x201, 100003, 4, 1, U32(0) + U32(0) + U32(0)));
    pb::TcpConversation(cap, {client, 806}, {server, 2049})
        .Handshake()
        .ClientSends(pb::Text(framed.substr(0, 10)))
        .ClientSends(pb::Text(framed.substr(10)))
        .ServerSends(pb::Text(RecordMarked(Reply(0x201))))
        .ClientAcks()
        .Close();
    // Not NFS on 2049: a portmapper call, a lone reply, a short datagram.
    pb::UdpExchange(cap, {client, 1024}, {server, 2049}).ClientSends(pb::Text(Call(0x301, 100000, 2, 3)));
    pb::UdpExchange(cap, {client, 1025}, {server, 2049}).ClientSends(pb::Text(Reply(0x302)));
    pb::UdpExchange(cap, {client, 1026}, {server, 2049}).ClientSends(pb::Text(Call(0x303, 100003, 3, 1).substr(0, 15)));
  });
}
