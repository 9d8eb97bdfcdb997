// Crafted capture of the fix plug-in's golden test: a FIX 4.4 logon and its
// answer on a port no rule names, FIX over UDP, and flows that only look
// like it.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

namespace pb = pktbuild;

// A FIX message: BeginString, BodyLength, the fields and the CheckSum.
std::string Fix(const std::string& begin, const std::string& fields) {
  const std::string head = "8=" + begin + "\x01" + "9=" + std::to_string(fields.size()) + "\x01";
  unsigned sum = 0;
  for (unsigned char c : head + fields) sum += c;
  char check[8];
  std::snprintf(check, sizeof check, "%03u", sum % 256);
  return head + fields + "10=" + check + "\x01";
}

std::string Logon(const std::string& sender, const std::string& target) {
  return "35=A\x01" "49=" + sender + "\x01" "56=" + target + "\x01" "34=1\x01" "52=20261217-05:10:00.000\x01"
         "98=0\x01" "108=30\x01" "141=Y\x01";
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "fix", [](pb::Capture& cap) {
    const pb::Address trader = pb::Ip("10.40.0.5");
    const pb::Address venue = pb::Ip("198.51.100.40");

    // A logon and its answer on port 27431, then a heartbeat.
    pb::TcpConversation(cap, {trader, 50101}, {venue, 27431})
        .Handshake()
        .ClientSends(pb::Text(Fix("FIX.4.4", Logon("TRADER7", "VENUE"))))
        .ServerSends(pb::Text(Fix("FIX.4.4", Logon("VENUE", "TRADER7"))))
        .ClientSends(pb::Text(Fix("FIX.4.4", "35=0\x01" "49=TRADER7\x01" "56=VENUE\x01" "34=2\x01")))
        .ServerAcks()
        .Close();
    // FIXT 1.1 market data over UDP.
    pb::UdpExchange(cap, {venue, 30001}, {trader, 30002})
        .ClientSends(pb::Text(Fix("FIXT.1.1", "35=X\x01" "49=VENUE\x01" "56=ALL\x01" "34=9\x01" "268=0\x01")));
    // Lower case and a leading space: not FIX.
    pb::TcpConversation(cap, {trader, 50102}, {venue, 27432})
        .Handshake()
        .ClientSends(pb::Text("8=fix.4.4\x01" "9=5\x01" "35=0\x01"))
        .Close();
    pb::UdpExchange(cap, {venue, 30003}, {trader, 30004}).ClientSends(pb::Text(" 8=FIX.4.2\x01"));
  });
}
