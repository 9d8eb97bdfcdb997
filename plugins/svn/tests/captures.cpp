// Crafted captures of the svn plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "svn", [](pb::Capture& cap) {
    const pb::Address client = pb::Ip("10.60.0.4");
    const pb::Address server = pb::Ip("10.60.0.36");
    const std::string greeting =
        "( success ( 2 2 ( ) ( edit-pipeline svndiff1 accepts-svndiff2 absent-entries depth mergeinfo "
        "log-revprops ) ) ) ";
    const std::string answer =
        "( 2 ( edit-pipeline svndiff1 accepts-svndiff2 absent-entries depth mergeinfo log-revprops ) "
        "31:svn://10.60.0.36/project/trunk 16:SVN/1.14.2 (r1) ( ) ) ";
    const std::string auth = "( success ( ( ANONYMOUS CRAM-MD5 ) 36:5e2b4c1a-0000-4000-8000-1234567890ab ) ) ";
    // The greeting, the client's answer, the server's authentication list.
    pb::TcpConversation(cap, {client, 43690}, {server, 3690})
        .Handshake()
        .ServerSends(pb::Text(greeting))
        .ClientSends(pb::Text(answer))
        .ServerSends(pb::Text(auth))
        .Close();
    // An older server that offers ANONYMOUS in its greeting.
    pb::TcpConversation(cap, {client, 43691}, {server, 3690})
        .Handshake()
        .ServerSends(pb::Text("( success ( 1 2 ( ANONYMOUS ) ( edit-pipeline ) ) ) "))
        .ClientSends(pb::Text("( 2 ( edit-pipeline ) 26:svn://10.60.0.36/project ) "))
        .Close();
    // Not svn: the client speaks first, and a server refuses with a failure.
    pb::TcpConversation(cap, {client, 43692}, {server, 3690})
        .Handshake()
        .ClientSends(pb::Text(answer))
        .ServerSends(pb::Text(greeting))
        .Close();
    pb::TcpConversation(cap, {client, 43693}, {server, 3690})
        .Handshake()
        .ServerSends(pb::Text("( failure ( ( 210005 0: 0: 0 ) ) ) "))
        .ClientSends(pb::Text(answer))
        .Close();
  });
}
