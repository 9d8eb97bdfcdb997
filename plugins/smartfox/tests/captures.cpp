// Crafted capture of the smartfox golden test: a client's version check
// and its login to the poker zone, a login to another zone, a policy
// request, and the version check on another port.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

const pb::Address kPlayer = pb::Ip("10.103.0.2");
const pb::Address kServer = pb::Ip("198.51.100.103");

const std::string kVersionCheck = "<msg t='sys'><body action='verChk' r='0'><ver v='161' /></body></msg>";
const std::string kApiOk = "<msg t='sys'><body action='apiOK' r='0'></body></msg>";
std::string Login(const std::string& zone) {
  return "<msg t='sys'><body action='login' r='0'><login z='" + zone +
         "'><nick><![CDATA[player]]></nick><pword><![CDATA[]]></pword></login></body></msg>";
}

void Session(pb::Capture& cap, uint16_t client_port, uint16_t port, const std::string& zone) {
  pb::TcpConversation(cap, {kPlayer, client_port}, {kServer, port})
      .Handshake()
      .ClientSends(pb::Text(kVersionCheck + std::string(1, '\0')))
      .ServerSends(pb::Text(kApiOk + std::string(1, '\0')))
      .ClientSends(pb::Text(Login(zone) + std::string(1, '\0')))
      .ServerSends(pb::Text("<msg t='sys'><body action='logOK' r='0'></body></msg>" + std::string(1, '\0')))
      .Close();
}

void Smartfox(pb::Capture& cap) {
  Session(cap, 50001, 9339, "TexasHoldemUp");
  Session(cap, 50002, 9933, "SimpleChat");
  pb::TcpConversation(cap, {kPlayer, 50003}, {kServer, 9339})
      .Handshake()
      .ClientSends(pb::Text("<policy-file-request/>" + std::string(1, '\0')))
      .Close();
  Session(cap, 50004, 9934, "TexasHoldemUp");  // not a SmartFox port
}

}  // namespace

int main(int argc, char** argv) { return pb::WriteCaptureFile(argc, argv, "smartfox", Smartfox); }
