// Crafted captures of the syslog plug-in's golden tests.
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "syslog", [](pb::Capture& cap) {
    const pb::Address router = pb::Ip("10.30.0.1");
    const pb::Address collector = pb::Ip("10.30.0.250");
    // A BSD message and an RFC 5424 message to the collector, and one
    // between two relays on port 514.
    pb::UdpExchange(cap, {router, 51514}, {collector, 514})
        .ClientSends(pb::Text("<34>Oct 11 22:14:15 core-rtr1 sshd[812]: Failed password for admin"))
        .ClientSends(pb::Text("<38>Oct 11 22:14:16 core-rtr1 sshd[812]: Connection closed"));
    pb::UdpExchange(cap, {router, 51515}, {collector, 514})
        .ClientSends(pb::Text("<165>1 2003-10-11T22:14:15.003Z core-rtr1 evntslog - ID47 - link up"));
    pb::UdpExchange(cap, {pb::Ip("10.30.0.2"), 514}, {collector, 514})
        .ClientSends(pb::Text("<13>Oct 11 22:15:00 relay: forwarded"));
    // Not syslog: text without a priority, a priority of letters, and a
    // message from the collector's port to another port.
    pb::UdpExchange(cap, {router, 51516}, {collector, 514}).ClientSends(pb::Text("Oct 11 22:14:15 core-rtr1 up"));
    pb::UdpExchange(cap, {router, 51517}, {collector, 514}).ClientSends(pb::Text("<ab>Oct 11 22:14:15 core-rtr1"));
    pb::UdpExchange(cap, {collector, 514}, {router, 11000}).ClientSends(pb::Text("<34>Oct 11 22:14:15 echo"));
  });
}
