// Crafted captures of the cifs plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"
#include "smb_wire.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  using namespace smbwire;
  return pb::WriteCaptureFile(argc, argv, "cifs", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.6.0.2");
    const pb::Address server = pb::Ip("10.6.0.9");

    // A name query on UDP 137 and its answer.
    pb::UdpExchange(cap, {client, 137}, {pb::Ip("10.6.0.255"), 137})
        .ClientSends(pb::Text(NbnsQuery(0x1001, "FILESERVER")));
    pb::UdpExchange(cap, {client, 50137}, {server, 137})
        .ClientSends(pb::Text(NbnsQuery(0x1002, "FILESERVER")))
        .ServerSends(pb::Text(NbnsPacket(0x8500, 0, 1, "FILESERVER")));

    // A browser announcement datagram on 138.
    const std::string announce = Smb1(0x25, 0, 0, Zeros(34), "\\MAILSLOT\\BROWSE" + std::string(1, '\0'));
    pb::UdpExchange(cap, {client, 138}, {pb::Ip("10.6.0.255"), 138})
        .ClientSends(pb::Text(Datagram(0x11, 0x0A060002, 138, announce)));

    // SMB1 over the session service on 139.
    pb::TcpConversation(cap, {client, 50139}, {server, 139})
        .Handshake()
        .ClientSends(pb::Text(SessionRequest("FILESERVER", "CLIENT")))
        .ServerSends(pb::Text(Session(0x82, "")))
        .ClientSends(pb::Text(Session(0, Smb1(0x72, 0x18, 0, "", "\x02NT LM 0.12" + std::string(1, '\0')))))
        .ServerSends(pb::Text(Session(0, Smb1(0x72, kReply | 0x18, 0, U16(0) + Zeros(32), ""))))
        .ClientSends(pb::Text(Session(0, Smb1(0x73, 0x18, kUnicode, AndX() + Zeros(20), "user"))))
        .ServerSends(pb::Text(Session(0, Smb1(0x73, kReply | 0x18, kUnicode, AndX() + U16(0), ""))))
        .ClientSends(pb::Text(Session(0, Smb1TreeConnect(std::string(1, '\0'), "\\\\FILESERVER\\PUBLIC"))))
        .ServerSends(pb::Text(Session(0, Smb1(0x75, kReply | 0x18, kUnicode, AndX() + U16(0), "A:", 0x0801))))
        .ClientSends(pb::Text(Session(0, Smb1NtCreate("\\notes.txt"))))
        .ServerSends(pb::Text(Session(0, Smb1NtCreateResponse(0x4001))))
        .ClientSends(pb::Text(Session(0, Smb1ReadRequest(0x4001, 0))))
        .ServerSends(pb::Text(Session(0, Smb1ReadResponse("hello from the share"))))
        .ClientSends(pb::Text(Session(0, Smb1WriteRequest(0x4001, 20, " and back"))))
        .ServerSends(pb::Text(Session(0, Smb1(0x2F, kReply | 0x18, kUnicode, AndX() + Zeros(8), ""))))
        .ClientSends(pb::Text(Session(0, Smb1(0x04, 0x18, kUnicode, U16(0x4001) + U32(0), ""))))
        .ServerAcks()
        .Close();

    // SMB2 on 445: negotiate, session setup, tree connect, create, a read
    // of 200,000 bytes over many segments, a write and a close.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + (i * 7 + i / 251) % 26);
    const std::string read = Direct(Smb2ReadResponse(data));
    pb::TcpConversation smb2(cap, {client, 50445}, {server, 445});
    smb2.Handshake()
        .ClientSends(pb::Text(Direct(Smb2(0, false, U16(36) + U16(1) + Zeros(32) + U16(0x0210)))))
        .ServerSends(pb::Text(Direct(Smb2(0, true, U16(65) + U16(1) + U16(0x0210) + Zeros(58)))))
        .ClientSends(pb::Text(Direct(Smb2(1, false, U16(25) + Zeros(22) + "NTLMSSP"))))
        .ServerSends(pb::Text(Direct(Smb2(1, true, U16(9) + Zeros(6)))))
        .ClientSends(pb::Text(Direct(Smb2TreeConnect("\\\\FILESERVER\\DOCS"))))
        .ServerSends(pb::Text(Direct(Smb2(3, true, U16(16) + Zeros(14), 7))))
        .ClientSends(pb::Text(Direct(Smb2Create("reports\\q3.xlsx"))))
        .ServerSends(pb::Text(Direct(Smb2CreateResponse(0x21, 200704))))
        .ClientSends(pb::Text(Direct(Smb2Read(0x21, uint32_t(data.size()), 0))));
    for (size_t at = 0; at < read.size(); at += 1448) smb2.ServerSends(pb::Text(read.substr(at, 1448)));
    smb2.ClientSends(pb::Text(Direct(Smb2Write(0x21, 200000, "appended line"))))
        .ServerSends(pb::Text(Direct(Smb2(9, true, U16(17) + Zeros(15), 7))))
        .ClientSends(pb::Text(Direct(Smb2Close(0x21))))
        .ServerSends(pb::Text(Direct(Smb2(6, true, U16(60) + Zeros(58), 7))))
        .Close();

    // The print spooler pipe opened over SMB1 on 445.
    pb::TcpConversation(cap, {client, 50446}, {server, 445})
        .Handshake()
        .ClientSends(pb::Text(Direct(Smb1(0x72, 0x18, 0, "", "\x02NT LM 0.12" + std::string(1, '\0')))))
        .ClientSends(pb::Text(Direct(Smb1NtCreate("\\spoolss"))))
        .ServerSends(pb::Text(Direct(Smb1NtCreateResponse(0x4002))))
        .Close();

    // ASCII tree paths on 445: one with its zero, one that runs to the end
    // of its data block, one whose password length passes the block (no
    // path); then an extended NT_CREATE_ANDX reply (42 words announced, 50
    // sent) and a request read after it.
    std::string extended = Smb1(0xA2, kReply | 0x18, 0x0800 | kUnicode, AndX() + Zeros(80), "");
    extended = extended.substr(0, extended.size() - 2) + Zeros(16) + U16(0);
    pb::TcpConversation(cap, {client, 50447}, {server, 445})
        .Handshake()
        .ClientSends(pb::Text(Direct(Smb1(0x75, 0x18, 0, AndX() + U16(0) + U16(1),
                                          std::string("\0\\\\FILESERVER\\ASCII\0A:", 22)))))
        .ClientSends(pb::Text(Direct(Smb1(0x75, 0x18, 0, AndX() + U16(0) + U16(1), std::string("\0\\\\X\\NOZERO", 11))) +
                              Direct(Smb1(0x75, 0x18, 0, AndX() + U16(0) + U16(0x4000), "\\\\X\\HIDDEN"))))
        .ServerSends(pb::Text(Direct(extended)))
        .ClientSends(pb::Text(Direct(Smb1NtCreate("\\after.txt"))))
        .Close();

    // Not NetBIOS on 139: refused.
    pb::TcpConversation(cap, {client, 50140}, {server, 139})
        .Handshake()
        .ClientSends(pb::Text("GET / HTTP/1.0\r\n\r\n"))
        .Close();
  });
}
