// Crafted captures of the websocket plug-in's golden tests.
#include "pktbuild/http_exchanges.h"

int main(int argc, char** argv) {
  const pktbuild::HttpExchange exchanges[] = {
      {43001,
       "GET /chat HTTP/1.1\r\nHost: ws.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n\x81\x05hello"},
      // Refused upgrade: stays HTTP.
      {43002,
       "GET /chat HTTP/1.1\r\nHost: ws.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Accept: x\r\nUpgrade: websocket\r\nContent-Length: 0\r\n\r\n"},
  };
  return pktbuild::WriteHttpExchanges(argc, argv, "websocket", "192.0.2.91", exchanges);
}
