// Crafted captures of the oracle golden tests: a CONNECT with its
// descriptor, the ACCEPT, protocol negotiation, a logon and a query on
// 1521; a CONNECT of a version the test refuses on another port.
#include <string>

#include "pktbuild/capture_main.h"
#include "tns_messages.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::oracle::test;

const pb::Address kClient = pb::Ip("10.9.0.2");
const pb::Address kServer = pb::Ip("192.0.2.50");

pb::Bytes B(const std::string& s) { return pb::Text(s); }

const std::string kDescriptor =
    "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db.example.com)(PORT=1521))"
    "(CONNECT_DATA=(SERVER=DEDICATED)(SERVICE_NAME=ORCLPDB1)"
    "(CID=(PROGRAM=sqlplus)(HOST=ws01)(USER=alice))))";

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "oracle", [](pb::Capture& cap) {
    const std::string query = t::Query("SELECT ename, sal FROM emp WHERE deptno = 10");
    pb::TcpConversation(cap, {kClient, 53001}, {kServer, 1521})
        .Handshake()
        .ClientSends(B(t::Connect(kDescriptor)))
        .ServerSends(B(t::Packet(2, t::Be16(314) + std::string(22, '\0'))))
        .ClientSends(B(t::Data(1, std::string("\x06\x05\x04\x03\x02\x01\x00", 7) + "x86_64/Linux")))
        .ServerSends(B(t::Data(1, std::string("\x06\x00", 2) + "Oracle")))
        .ClientSends(B(t::Logon("ALICE", "8F2A61C0D94E7B35", "WS01")))
        .ServerSends(B(t::Data(8, std::string(12, '\x01'))))
        .ClientSends(B(query.substr(0, 16)))
        .ClientSends(B(query.substr(16)))
        .ServerSends(B(t::Packet(12, std::string("\x01\x00\x02", 3))))
        .Close();

    cap.Advance(1000000);
    pb::TcpConversation(cap, {kClient, 53002}, {kServer, 1522})
        .Handshake()
        .ClientSends(B(t::Connect("(DESCRIPTION=(CONNECT_DATA=(SID=XE)))", 400)))
        .Close();
  });
}
