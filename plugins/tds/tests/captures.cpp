// Crafted captures of the tds golden tests: a pre-login both ways, a login
// and its acknowledgement, an SQL batch with its result and a procedure
// call on 1433; a login straight away on another port.
#include <string>

#include "pktbuild/capture_main.h"
#include "tds_messages.h"

namespace {

namespace pb = pktbuild;
namespace t = zorv::tds::test;

const pb::Address kClient = pb::Ip("10.8.0.2");
const pb::Address kServer = pb::Ip("192.0.2.40");

pb::Bytes B(const std::string& s) { return pb::Text(s); }

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "tds", [](pb::Capture& cap) {
    pb::TcpConversation(cap, {kClient, 52001}, {kServer, 1433})
        .Handshake()
        .ClientSends(B(t::Prelogin(0x12, std::string("\x10\x00\x03\xe8\x00\x00", 6), "MSSQLServer")))
        .ServerSends(B(t::Prelogin(0x04, std::string("\x0f\x00\x10\x00\x00\x00", 6), "")))
        .ClientSends(B(t::Login7("WS01", "appuser", "Secret#1", "sqlcmd", "db.example", "shop")))
        .ServerSends(B(t::LoginResponse("shop")))
        .ClientSends(B(t::SqlBatch("SELECT TOP 10 name, city FROM dbo.customers ORDER BY name")))
        .ServerSends(B(t::ResultRows()))
        .ClientSends(B(t::RpcByName("sp_who")))
        .ServerSends(B(t::ResultRows()))
        .Close();

    cap.Advance(1000000);
    pb::TcpConversation(cap, {kClient, 52002}, {kServer, 14330})
        .Handshake()
        .ClientSends(B(t::Login7("WS02", "report", "Pa55word", "reporter", "db.example", "sales")))
        .ServerSends(B(t::LoginResponse("sales")))
        .ClientSends(B(t::SqlBatch("UPDATE dbo.orders SET shipped = 1 WHERE id = 42")))
        .Close();
  });
}
