// Crafted captures of the proxy plug-in's golden tests.
#include "../../websocket/tests/http_exchanges.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {46001, "GET / HTTP/1.1\r\nHost: www.hidemyass.com\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46002, "GET /browse.php?u=x HTTP/1.1\r\nHost: kproxy.com\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {46003, "GET / HTTP/1.1\r\nHost: www.example.org\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
  };
  return pktbuild::WriteHttpExchanges(argc, argv, "proxy", "192.0.2.94", exchanges);
}
