// Crafted captures of the webdav plug-in's golden tests.
#include "pktbuild/http_exchanges.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {42001, "PROPFIND /dav/ HTTP/1.1\r\nHost: dav.example\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n"},
      {42002, "GET /dav/page.asp HTTP/1.1\r\nHost: dav.example\r\nTranslate: f\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {42003, "MKCOL /dav/new/ HTTP/1.1\r\nHost: dav.example\r\n\r\n", "HTTP/1.1 201 Created\r\n\r\n"},
      // Not WebDAV.
      {42004, "GET /dav/ HTTP/1.1\r\nHost: dav.example\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
  };
  return pktbuild::WriteHttpExchanges(argc, argv, "webdav", "192.0.2.90", exchanges);
}
