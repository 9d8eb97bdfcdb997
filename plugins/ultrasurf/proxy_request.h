// The requests of the Ultrasurf client through the mobile web proxy: a URI
// "/gwt/n?u=http://" followed by "login." and a domain, or by an IPv4
// address.
#pragma once

#include <cstdint>

#include "zorv/lyx/string.h"
#include "zorv/types.h"

namespace zorv::ultrasurf {

inline constexpr char kProxyPath[] = "/gwt/n?u=http://";

enum class ProxyTarget { kNone, kLoginDomain, kAddress };

struct ProxyRequest {
  ProxyTarget target = ProxyTarget::kNone;
  lyx::string domain;  // kLoginDomain: the text after "login." up to the next '/'
  IpAddr address;      // kAddress: the dotted quad up to the next '/'
};

// What the URI (`length` bytes, not NUL-terminated) asks the proxy for.
ProxyRequest ReadProxyRequest(const char* uri, uint64_t length);

// Exactly one IPv4 dotted quad.
bool ParseDottedQuad(const char* text, uint64_t length, IpAddr& out);

}  // namespace zorv::ultrasurf
