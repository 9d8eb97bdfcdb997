// Crafted captures of the bits plug-in's golden tests.
#include "pktbuild/http_exchanges.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {45001,
       "HEAD /updates/kb.cab HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Microsoft BITS/7.8\r\nHost: dl.example\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nAccept-Ranges: bytes\r\n\r\n"},
      {45002,
       "GET /updates/kb.cab HTTP/1.1\r\nRange: bytes=0-3\r\nUser-Agent: Microsoft BITS/7.8\r\nHost: dl.example\r\n\r\n",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/100000\r\nContent-Length: 4\r\n\r\nMSCF"},
      {45003, "GET /updates/kb.cab HTTP/1.1\r\nUser-Agent: Wget/1.21\r\nHost: dl.example\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nMSCF"},
  };
  return pktbuild::WriteHttpExchanges(argc, argv, "bits", "192.0.2.93", exchanges);
}
