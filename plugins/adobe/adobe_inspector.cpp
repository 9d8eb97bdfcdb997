#include "adobe_inspector.h"

#include "framework/rtmp/learnt_host_pair.h"
#include "framework/sync_serializers.h"

namespace zorv {
namespace {

// Whether `mark` occurs anywhere in the `length` bytes of `text`.
bool Contains(const char* text, uint64_t length, const char* mark) {
  uint64_t n = 0;
  while (mark[n]) ++n;
  if (n == 0 || n > length) return false;
  for (uint64_t at = 0; at + n <= length; ++at) {
    uint64_t i = 0;
    while (i < n && text[at + i] == mark[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

bool AdobeInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kAdobeHostPairEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t AdobeInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t AdobeInspector::PushAdobe(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) Accept(*conn);
  return kDone;
}

bool AdobeInspector::IsMediaServerName(const char* name, uint64_t length) {
  if (!name) return false;
  for (const char* mark : kMediaServerMarks)
    if (Contains(name, length, mark)) return true;
  return false;
}

uint32_t AdobeInspector::InspectConferenceName(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                               lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  const lyx::string& name = dns->QueryName();
  if (IsMediaServerName(name.c_str(), name.size())) PostDnsLearntHostPair(kAdobeHostPairEvent, parent, tuple);
  return kNoMatch;
}

void AdobeInspector::OnHostPairEvent(const void* payload, uint32_t size) {
  RegisterLearntHostPair(payload, size, protocol_id());
}

}  // namespace zorv
