// Capture support for the golden tests of rule-only plug-ins: one HTTP
// request answered "200 OK" on its own TCP connection, and one SIP
// REGISTER over UDP with a given User-Agent.
#pragma once

#include <string>

#include "pktbuild/sip_messages.h"
#include "pktbuild/capture_main.h"

namespace capturetest {

inline void HttpRequest(pktbuild::Capture& cap, const pktbuild::Endpoint& client, const pktbuild::Endpoint& server,
                        const std::string& request) {
  pktbuild::TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(pktbuild::Text(request))
      .ServerSends(pktbuild::Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
      .ClientAcks()
      .Close();
}

inline void SipRegister(pktbuild::Capture& cap, const pktbuild::Endpoint& client, const pktbuild::Endpoint& server,
                        const std::string& registrar, const std::string& user_agent) {
  siptest::Sip sip;
  sip.user_agent = user_agent;
  pktbuild::UdpExchange(cap, client, server).ClientSends(pktbuild::Text(sip.Request("REGISTER", registrar, 1, "")));
}

}  // namespace capturetest
