// Crafted captures of the odnoklassniki golden test, read by four
// workers: the network by host, by TLS name and by its mobile site's
// Referer; the movie player's redirect answered by a 302 to a video
// server's address, after which the player's request to that bare address
// (another host pair, so another worker) is ODNOKLAS, a request to another
// address is not, and 31 seconds after its last use the address is
// forgotten; a redirect to a host name teaches nothing.
#include <string>

#include "pktbuild/capture_main.h"
#include "pktbuild/tls_conversations.h"

namespace {

namespace pb = pktbuild;

const pb::Address kClient = pb::Ip("10.25.0.2");
const pb::Address kSite = pb::Ip("203.0.113.70");
const pb::Address kVideo = pb::Ip("198.51.100.71");
const pb::Address kOtherVideo = pb::Ip("198.51.100.72");

void Exchange(pb::Capture& cap, uint16_t port, const pb::Address& server, const std::string& request,
              const std::string& reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") {
  pb::TcpConversation(cap, {kClient, port}, {server, 80})
      .Handshake()
      .ClientSends(pb::Text(request))
      .ServerSends(pb::Text(reply))
      .ClientAcks()
      .Close();
}

std::string Get(const std::string& uri, const std::string& host, const std::string& extra = "") {
  return "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// One-byte datagrams on one flow.  4700 of them after the learning
// exchange are more batches of frames than its worker may have queued, so
// the capture is read on to the later flow only once that worker has
// handled the 302; a few on the later flow's own pair let its worker take
// in the learnt rule before the request.
void Filler(pb::Capture& cap, const pb::Endpoint& from, const pb::Endpoint& to, int count) {
  pb::UdpExchange u(cap, from, to);
  for (int i = 0; i < count; ++i) u.ClientSends(pb::Text("f"));
}

}  // namespace

int main(int argc, char** argv) {
  return pb::WriteCaptureFile(argc, argv, "odnoklassniki", [](pb::Capture& cap) {
    Exchange(cap, 50001, kSite, Get("/", "ok.ru"));
    Exchange(cap, 50002, kSite, Get("/dk?st.cmd=userMain", "www.ok.ru"));
    Exchange(cap, 50003, kSite, Get("/res/a.js", "static.example.net", "Referer: http://m.ok.ru/dk?st.cmd=main\r\n"));
    zorv::tls::test::ServerNameHandshake(cap, 50004, "203.0.113.73", "ok.ru");

    // A redirect to a host name: nothing learnt.
    Exchange(cap, 50010, kSite, Get("/dk?st.cmd=moviePlaybackRedirect&mid=1", "www.ok.ru"),
             Redirect("http://vd1.mycdn.me/video/1"));
    // The redirect to an address.
    Exchange(cap, 50011, kSite, Get("/dk?st.cmd=moviePlaybackRedirect&mid=2", "www.ok.ru"),
             Redirect("http://198.51.100.71/video/2.mp4?sig=ab"));
    Filler(cap, {kClient, 6000}, {kSite, 6000}, 4700);
    Filler(cap, {kClient, 6001}, {kVideo, 6001}, 20);
    cap.Advance(1000000);
    Exchange(cap, 50012, kVideo, Get("/video/2.mp4?sig=ab", "198.51.100.71"));
    Exchange(cap, 50013, kOtherVideo, Get("/video/3.mp4", "198.51.100.72"));
    // Thirty-one seconds later the address is forgotten.
    cap.Advance(31000000);
    Exchange(cap, 50014, kVideo, Get("/video/2.mp4?sig=ab", "198.51.100.71"));
  });
}
