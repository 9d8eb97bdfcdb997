// One HTTP request on a connection of its own: handshake, a GET with the
// given header lines (each ending in CR LF), the answer's status line and
// header lines with an empty body, then the close.  For captures whose
// subject is what the request's headers name.
#pragma once

#include <string>

#include "pktbuild/capture.h"

namespace pktbuild {

inline void HttpGet(Capture& cap, const Endpoint& client, const Endpoint& server, const std::string& uri,
                    const std::string& headers, const std::string& answer_headers = "") {
  TcpConversation(cap, client, server)
      .Handshake()
      .ClientSends(Text("GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n"))
      .ServerSends(Text("HTTP/1.1 200 OK\r\n" + answer_headers + "Content-Length: 0\r\n\r\n"))
      .Close();
}

}  // namespace pktbuild
