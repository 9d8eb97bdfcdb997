// Crafted captures of the zabbix plug-in's golden tests.
#include <cstdint>
#include <string>

#include "pktbuild/capture_main.h"

namespace {

std::string Le(uint64_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The header with flags 0x01, data length and reserved length, then data.
std::string Framed(const std::string& data) {
  return std::string("ZBXD\x01", 5) + Le(data.size(), 4) + Le(0, 4) + data;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "zabbix", [](pb::Capture& cap) {
    const pb::Address server = pb::Ip("192.168.7.17");
    const pb::Address agent = pb::Ip("192.168.7.30");
    const std::string header("ZBXD\x01", 5);
    // A passive check: the server asks the agent on 10050, the agent
    // answers, each message in one segment.
    pb::TcpConversation(cap, {server, 41050}, {agent, 10050})
        .Handshake()
        .ClientSends(pb::Text(Framed("system.cpu.load[all,avg1]")))
        .ServerSends(pb::Text(Framed("0.120000")))
        .Close();
    // An active agent to the server on 10051: header, then length and data.
    pb::TcpConversation(cap, {agent, 41051}, {server, 10051})
        .Handshake()
        .ClientSends(pb::Text(header))
        .ClientSends(pb::Text(Le(42, 8) + "{\"request\":\"active checks\",\"host\":\"web1\"}\n"))
        .ServerSends(pb::Text(Framed("{\"response\":\"success\",\"data\":[]}")))
        .Close();
    // An old agent on another port: a text request, the header alone.
    pb::TcpConversation(cap, {server, 41052}, {agent, 20050})
        .Handshake()
        .ClientSends(pb::Text("agent.ping\n"))
        .ServerSends(pb::Text(header))
        .ServerSends(pb::Text(Le(1, 8) + "1"))
        .Close();
    // Not Zabbix: a header whose length is zero, a text request answered
    // by text, and a header of another magic.
    pb::TcpConversation(cap, {server, 41053}, {agent, 10050})
        .Handshake()
        .ClientSends(pb::Text(header + Le(0, 8) + "agent.ping"))
        .Close();
    pb::TcpConversation(cap, {server, 41054}, {agent, 10050})
        .Handshake()
        .ClientSends(pb::Text("agent.ping\n"))
        .ServerSends(pb::Text("1\n"))
        .Close();
    pb::TcpConversation(cap, {server, 41055}, {agent, 10050})
        .Handshake()
        .ClientSends(pb::Text("ZBXE" + Framed("agent.ping").substr(4)))
        .Close();
  });
}
