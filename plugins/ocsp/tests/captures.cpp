// Crafted captures of the ocsp plug-in's golden tests.
#include "pktbuild/http_exchanges.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {44001,
       "POST / HTTP/1.1\r\nHost: ocsp.example\r\nContent-Type: application/ocsp-request\r\n"
       "Content-Length: 4\r\n\r\n0\x02\x30\x00",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: 3\r\n\r\n0\x01\x0a"},
      {44002, "GET /MFEwTzBN HTTP/1.1\r\nHost: ocsp.example\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: 3\r\n\r\n0\x01\x0a"},
  };
  return pktbuild::WriteHttpExchanges(argc, argv, "ocsp", "192.0.2.92", exchanges);
}
