// The storage-account labels and the maps client's host.
#include "apple_inspector.h"

#include <cstring>

#include "framework/tls/tls_parent.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/lyx/string.h"

namespace zorv {

namespace {

// The names of the cloud's storage accounts at the blob storage.  None is
// published by either company, so the list is empty until one is known;
// the rules stay and answer kNoMatch meanwhile (docs/apple.md).
constexpr StorageAccountPrefixes kNoPrefixes{};

constexpr char kMapsHostMark[] = ".apple.";
constexpr uint64_t kMapsHostMarkLength = sizeof kMapsHostMark - 1;
// The longest label worth copying out of a Host value: longer ones are
// never an account.
constexpr uint64_t kLongestLabel = 64;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const StorageAccountPrefixes AppleInspector::kStorageAccounts = kNoPrefixes;

uint32_t AppleInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool AppleInspector::IsStorageAccount(const char* label, size_t length) {
  return IsStorageAccount(label, length, kStorageAccounts);
}

bool AppleInspector::IsStorageAccount(const char* label, size_t length, const StorageAccountPrefixes& prefixes) {
  if (!label || !prefixes.names) return false;
  const char* prefix = nullptr;
  size_t prefix_length = 0;
  for (size_t i = 0; i < prefixes.count && !prefix; ++i) {
    const char* p = prefixes.names[i];
    const size_t n = p ? std::strlen(p) : 0;
    if (n == 0 || n + kStorageAccountDigits != length || std::memcmp(label, p, n) != 0) continue;
    prefix = p;
    prefix_length = n;
  }
  if (!prefix) return false;
  for (size_t i = prefix_length; i < length; ++i)
    if (!IsDecimalDigit(label[i])) return false;
  return true;
}

bool AppleInspector::IsStorageAccountHost(const FlowString& host, const StorageAccountPrefixes& prefixes) {
  const uint64_t dot = host.Find(0, static_cast<uint8_t>('.'));
  const uint64_t length = dot < host.length ? dot : host.length;
  char label[kLongestLabel];
  if (length == 0 || length > kLongestLabel || !host.Buffered() || !host.Copy(label, 0, length)) return false;
  return IsStorageAccount(label, static_cast<size_t>(length), prefixes);
}

bool AppleInspector::IsMapsHost(const FlowString& host) {
  if (host.length < kMapsHostMarkLength) return false;
  const uint64_t at = host.Find(0, kMapsHostMark, kMapsHostMarkLength);
  return at <= host.length - kMapsHostMarkLength;
}

uint32_t AppleInspector::InspectStorageServerName(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                  lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  lyx::string name;
  if (!tls || !tls->GetServerName(name)) return kNoMatch;
  const char* text = name.c_str();
  const char* dot = text ? static_cast<const char*>(std::memchr(text, '.', name.size())) : nullptr;
  if (!dot) return kNoMatch;
  if (!IsStorageAccount(text, static_cast<size_t>(dot - text))) return kNoMatch;
  return PushNamed<kIcloud>(parent, packet, tuple, conn);
}

uint32_t AppleInspector::InspectStorageHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (!web || !web->GetHeader("Host", host)) return kNoMatch;
  if (!IsStorageAccountHost(host, kStorageAccounts)) return kNoMatch;
  return PushNamed<kIcloud>(parent, packet, tuple, conn);
}

uint32_t AppleInspector::InspectMapsClient(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (!web || !web->GetHeader("Host", host) || !IsMapsHost(host)) return kNoMatch;
  return PushNamed<kMaps>(parent, packet, tuple, conn);
}

}  // namespace zorv
