#include "proxy_request.h"

#include "framework/learnt_address.h"
#include "zorv/murb_c.h"

namespace zorv::ultrasurf {

namespace {

constexpr uint64_t kTargetAt = sizeof kProxyPath - 1;
constexpr char kLogin[] = "login.";
constexpr uint64_t kLoginLength = sizeof kLogin - 1;
constexpr uint64_t kNone = ~uint64_t{0};

uint64_t SlashFrom(const char* s, uint64_t length, uint64_t from) {
  for (uint64_t i = from; i < length; ++i)
    if (s[i] == '/') return i;
  return kNone;
}

}  // namespace

bool ParseDottedQuad(const char* text, uint64_t length, IpAddr& out) {
  for (uint64_t i = 0; i < length; ++i)
    if (text[i] == ':') return false;
  return ParseAddressLiteral(text, length, out) && out.IsV4();
}

ProxyRequest ReadProxyRequest(const char* uri, uint64_t length) {
  ProxyRequest r;
  if (!uri || length < kTargetAt || murb_memcmp(uri, kProxyPath, kTargetAt) != 0) return r;
  const uint64_t name_at = kTargetAt + kLoginLength;
  if (length >= name_at && murb_memcmp(uri + kTargetAt, kLogin, kLoginLength) == 0) {
    const uint64_t slash = SlashFrom(uri, length, name_at);
    if (slash == kNone) return r;
    r.domain = lyx::string(uri + name_at, slash - name_at);
    if (r.domain.size() != slash - name_at) return r;
    r.target = ProxyTarget::kLoginDomain;
    return r;
  }
  const uint64_t slash = SlashFrom(uri, length, kTargetAt);
  if (slash == kNone || !ParseDottedQuad(uri + kTargetAt, slash - kTargetAt, r.address)) return r;
  r.target = ProxyTarget::kAddress;
  return r;
}

}  // namespace zorv::ultrasurf
