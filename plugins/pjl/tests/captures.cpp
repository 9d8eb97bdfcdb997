// Crafted captures of the pjl plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "pjl", [](pb::Capture& cap) {
    const pb::Address workstation = pb::Ip("10.50.0.7");
    const pb::Address printer = pb::Ip("10.50.0.100");
    const std::string exit_language = "\x1b%-12345X";
    // A job on 9100: the universal exit, PJL commands, PostScript, the end.
    pb::TcpConversation(cap, {workstation, 49100}, {printer, 9100})
        .Handshake()
        .ClientSends(pb::Text(exit_language + "@PJL JOB NAME=\"report.pdf\"\r\n@PJL SET COPIES=1\r\n"
                                              "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS-Adobe-3.0\n"))
        .ClientSends(pb::Text("showpage\n\x04" + exit_language + "@PJL EOJ\r\n" + exit_language))
        .ServerAcks()
        .Close();
    // Not PJL: PostScript without the exit language, and a status query
    // that starts with the command line alone.
    pb::TcpConversation(cap, {workstation, 49101}, {printer, 9100})
        .Handshake()
        .ClientSends(pb::Text("%!PS-Adobe-3.0\nshowpage\n"))
        .Close();
    pb::TcpConversation(cap, {workstation, 49102}, {printer, 9100})
        .Handshake()
        .ClientSends(pb::Text("@PJL INFO STATUS\r\n"))
        .ServerSends(pb::Text("@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\x0c"))
        .Close();
  });
}
