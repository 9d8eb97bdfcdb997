// Crafted capture of the ciscouc golden test: a soft client that registers
// and then places a call on the same SIP flow, whose announced audio and
// video flows carry the client's media labels; a dialog-state notification
// with the vendor's namespace; and one whose namespace stands only before
// the dialog-info element.
#include <string>

#include "pktbuild/sip_messages.h"
#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

pb::Bytes Rtp(uint16_t seq, uint8_t type) {
  pb::Bytes b = {0x80, type};
  pb::PutU16(b, seq);
  pb::PutU32(b, 160u * seq);
  pb::PutU32(b, 0x0C15C0DEu);
  b.resize(b.size() + 160, 0xD5);
  return b;
}

std::string DialogInfo(const std::string& body) {
  return "NOTIFY sip:alice@10.124.0.2:5060 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.124:5060;branch=z9hG4bK1\r\n"
         "From: <sip:alice@cucm.example.com>;tag=7\r\nTo: <sip:alice@cucm.example.com>;tag=8\r\n"
         "Call-ID: 5c1f@192.0.2.124\r\nCSeq: 101 NOTIFY\r\nEvent: dialog\r\n"
         "Content-Type: application/dialog-info+xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "ciscouc", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.124.0.2");
    const pb::Address manager = pb::Ip("192.0.2.124");

    siptest::Sip sip;
    sip.user_agent = "Cisco-CSF";
    sip.from = "<sip:alice@cucm.example.com>;tag=1";
    sip.to = "<sip:bob@cucm.example.com>";
    pb::UdpExchange call(cap, {client, 5060}, {manager, 5060});
    call.ClientSends(pb::Text(sip.Request("REGISTER", "sip:cucm.example.com", 1, "")))
        .ServerSends(pb::Text(sip.Response("200 OK", "REGISTER", 1, "")));
    siptest::Sip invite = sip;
    invite.user_agent = "";
    call.ClientSends(pb::Text(invite.Request("INVITE", "sip:bob@cucm.example.com", 2,
                                             siptest::Sdp("10.124.0.2", "audio 24580 RTP/AVP 0|video 24582 RTP/AVP 97"))))
        .ServerSends(pb::Text(invite.Response("200 OK", "INVITE", 2,
                                              siptest::Sdp("192.0.2.125", "audio 31000 RTP/AVP 0|video 31002 RTP/AVP 97"))));
    const pb::Address phone = pb::Ip("192.0.2.125");
    pb::UdpExchange(cap, {client, 24580}, {phone, 31000}).ClientSends(Rtp(1, 0)).ServerSends(Rtp(1, 0));
    pb::UdpExchange(cap, {client, 24582}, {phone, 31002}).ClientSends(Rtp(1, 97)).ServerSends(Rtp(1, 97));

    // Dialog-state notifications to another client.
    const pb::Address watcher = pb::Ip("10.124.0.3");
    pb::UdpExchange(cap, {manager, 5060}, {watcher, 5060})
        .ClientSends(pb::Text(DialogInfo(
            "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
            "xmlns:call=\"urn:x-cisco:params:xml:ns:dialog-info:dialog:callinfo-dialog\" version=\"3\" "
            "state=\"full\" entity=\"sip:alice@cucm.example.com\"></dialog-info>\r\n")));
    pb::UdpExchange(cap, {manager, 5060}, {pb::Ip("10.124.0.4"), 5060})
        .ClientSends(pb::Text(DialogInfo("<!-- urn:x-cisco -->\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:"
                                         "dialog-info\" version=\"3\" state=\"full\"></dialog-info>\r\n")));
  });
}
