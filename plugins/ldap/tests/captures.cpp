// Crafted captures of the ldap golden test: LDAP on 389 and on the global
// catalog port, CLDAP over UDP, and look-alikes.
#include <string>

#include "ldap_wire.h"
#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace ldapwire;
  return pb::WriteCaptureFile(argc, argv, "ldap", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.3.0.5");
    const pb::Address dc = pb::Ip("10.3.0.1");
    pb::TcpConversation(cap, {client, 50200}, {dc, 389})
        .Handshake()
        .ClientSends(pb::Text(Message(1, BindRequest())))
        .ServerSends(pb::Text(Message(1, LdapResult(0x61))))
        .ClientSends(pb::Text(Message(2, SearchRequest())))
        .ServerSends(pb::Text(Message(2, SearchEntry("cn=admin,dc=example,dc=org")) + Message(2, LdapResult(0x65))))
        .Close();
    // The global catalog port: a search whose message is cut in two.
    const std::string search = Message(1, SearchRequest("dc=example,dc=org"));
    pb::TcpConversation(cap, {client, 50201}, {dc, 3268})
        .Handshake()
        .ClientSends(pb::Text(search.substr(0, 1)))
        .ClientSends(pb::Text(search.substr(1)))
        .ServerSends(pb::Text(Message(1, LdapResult(0x65))))
        .Close();
    // Connection-less LDAP: the domain controller ping and its answer.
    pb::UdpExchange(cap, {client, 50202}, {dc, 389})
        .ClientSends(pb::Text(Message(7, SearchRequest(""))))
        .ServerSends(pb::Text(Message(7, SearchEntry(""))));
    // Not LDAP: the scope as INTEGER, an indefinite length, a primitive DelRequest.
    pb::TcpConversation(cap, {client, 50203}, {dc, 389})
        .Handshake()
        .ClientSends(pb::Text(Message(1, SearchRequest("dc=example,dc=org", 0x02))))
        .Close();
    pb::UdpExchange(cap, {client, 50204}, {dc, 389})
        .ClientSends(pb::Text(std::string("\x30\x80\x02\x01\x01\x42\x00\x00\x00", 9)));
    pb::UdpExchange(cap, {client, 50205}, {dc, 389}).ClientSends(pb::Text(Message(3, Ber(0x4A, "cn=x"))));
  });
}
