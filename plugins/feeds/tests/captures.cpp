// Crafted captures of the feeds plug-in's golden tests.
#include <zlib.h>

#include <string>

#include "pktbuild/capture_main.h"

namespace {

std::string Gzip(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(ok ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

void Exchange(pktbuild::Capture& cap, uint16_t port, const std::string& headers, const std::string& body) {
  using namespace pktbuild;
  TcpConversation(cap, {Ip("10.6.0.2"), port}, {Ip("192.0.2.131"), 80})
      .Handshake()
      .ClientSends(Text("GET /feed HTTP/1.1\r\nHost: news.example\r\n\r\n"))
      .ServerSends(
          Text("HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
      .ClientAcks()
      .Close();
}

}  // namespace

int main(int argc, char** argv) {
  return pktbuild::WriteCaptureFile(argc, argv, "feeds", [](pktbuild::Capture& cap) {
    const std::string rss = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>n</title></channel></rss>";
    const std::string atom = "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>";
    Exchange(cap, 47001, "Content-Type: application/xml\r\n", rss);
    Exchange(cap, 47002, "Content-Type: text/xml\r\nContent-Encoding: gzip\r\n", Gzip(rss));
    Exchange(cap, 47003, "Content-Type: application/xml\r\n", atom);
    Exchange(cap, 47004, "Content-Type: application/xml\r\n", "<?xml version=\"1.0\"?>\n<html/>");
  });
}
