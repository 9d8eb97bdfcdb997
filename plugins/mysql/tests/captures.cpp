// Crafted captures of the mysql golden tests: a 4.1 login with a query and
// its result set and a change of schema; the same session with compression,
// its query split over two frames and one frame over two segments; a
// server that refuses the client on another port; a login that asks for
// TLS.
#include <string>

#include "mysql_messages.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;
namespace m = zorv::mysql::test;

constexpr uint32_t kServerCaps = 0x003FF7FF & ~0x20u;
constexpr uint32_t kClientCaps = 0x001AA20D;
constexpr uint32_t kCompress = 0x20;

const pb::Address kClient = pb::Ip("10.7.0.2");
const pb::Address kServer = pb::Ip("192.0.2.30");

pb::Bytes B(const std::string& s) { return pb::Text(s); }

std::string Login(uint32_t client_caps) {
  return m::Response41(client_caps, "alice", std::string("\x9c\x11\x2f\x7e\x01\x44\x5a\x3b\x80\x21\x13\x42\x99\x0e\x6d\x21\x5f\x30\x77\x18", 20),
                       "shop", "mysql_native_password", {{"_client_name", "libmysql"}, {"program_name", "mysql"}});
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "mysql", [](pb::Capture& cap) {
    const std::string query = m::Query("SELECT id, name FROM customers WHERE city = 'Oslo'");
    pb::TcpConversation(cap, {kClient, 51001}, {kServer, 3306})
        .Handshake()
        .ServerSends(B(m::Greeting("8.0.36", kServerCaps)))
        .ClientSends(B(Login(kClientCaps)))
        .ServerSends(B(m::Ok(2)))
        .ClientSends(B(query.substr(0, 18)))
        .ClientSends(B(query.substr(18)))
        .ServerSends(B(m::ResultSet("name", "Nordmann AS")))
        .ClientSends(B(m::Command(2, "archive")))
        .ServerSends(B(m::Ok(1)))
        .ClientSends(B(m::Command(1, "")))
        .Close();

    // Compression agreed: the query is cut over two frames, the second
    // frame arrives in two segments; the answer comes deflated.
    cap.Advance(1000000);
    const std::string long_query =
        m::Query("SELECT o.id, o.total, c.name FROM orders o JOIN customers c ON c.id = o.customer WHERE o.total > 1000");
    const std::string first = m::Frame(0, long_query.substr(0, 40));
    const std::string second = m::Frame(1, long_query.substr(40));
    pb::TcpConversation(cap, {kClient, 51002}, {kServer, 3306})
        .Handshake()
        .ServerSends(B(m::Greeting("8.0.36", kServerCaps | kCompress)))
        .ClientSends(B(Login(kClientCaps | kCompress)))
        .ServerSends(B(m::Ok(2)))
        .ClientSends(B(first))
        .ClientSends(B(second.substr(0, 10)))
        .ClientSends(B(second.substr(10)))
        .ServerSends(B(m::Frame(0, m::ResultSet("total", "1250.00"))))
        .ClientSends(B(m::Frame(0, m::Command(2, "archive"), true)))
        .ServerSends(B(m::Frame(0, m::Ok(1))))
        .Close();

    // A refusal on a port of no rule of its own.
    cap.Advance(1000000);
    pb::TcpConversation(cap, {kClient, 51003}, {kServer, 33060})
        .Handshake()
        .ServerSends(B(m::Packet(0, "\xff" + m::Le(1130, 2) + "Host '10.7.0.2' is not allowed to connect to this MySQL server")))
        .Close();

    // A TLS request: nothing after it is read.
    cap.Advance(1000000);
    pb::TcpConversation(cap, {kClient, 51004}, {kServer, 3306})
        .Handshake()
        .ServerSends(B(m::Greeting("5.7.44", kServerCaps | 0x800)))
        .ClientSends(B(m::TlsRequest(kClientCaps | 0x800)))
        .ClientSends(B(std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00", 10)))
        .Close();
  });
}
