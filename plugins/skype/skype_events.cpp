// The replicated events: what one worker thread learns reaches the
// others.  The poster applies kSkypeHostsEvent and kSkypeFlowsEvent itself
// and their handlers are idempotent, so its own delivery changes nothing;
// kSkypeUsersEvent and kSkypeTouchHostsEvent are applied only by the
// handlers, the poster's included.
#include <cstring>

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "skype_inspector.h"
#include "sub_inspectors.h"
#include "skype_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace skype {

namespace {

void PutPort(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}
uint16_t GetPort(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

bool ReadAddress(const void* payload, uint32_t size, IpAddr* out) {
  if (!payload || size != sizeof(IpAddr)) return false;
  std::memcpy(out, payload, sizeof *out);
  return true;
}

}  // namespace

uint32_t UserHashWireSize(uint32_t host_size) {
  return host_size == sizeof(UserHashEvent) ? UserHashEvent::kWireSize : 0;
}
uint32_t UserHashHostSize(uint32_t wire_size) {
  return wire_size == UserHashEvent::kWireSize ? sizeof(UserHashEvent) : 0;
}

bool SerializeUserHash(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(UserHashEvent) || output_size < UserHashEvent::kWireSize) return false;
  UserHashEvent e;
  std::memcpy(&e, input, sizeof e);
  uint8_t* out = static_cast<uint8_t*>(output);
  std::memcpy(out, e.text, UserHashEvent::kWireText);
  out[UserHashEvent::kWireText - 1] = 0;
  e.address.ToBytes(out + UserHashEvent::kWireText);
  return true;
}

bool DeserializeUserHash(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != UserHashEvent::kWireSize || output_size < sizeof(UserHashEvent)) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  UserHashEvent e;
  std::memcpy(e.text, in, UserHashEvent::kWireText);
  e.text[UserHashEvent::kWireText - 1] = 0;
  e.address = IpAddr::FromIpv6(in + UserHashEvent::kWireText);
  std::memcpy(output, &e, sizeof e);
  return true;
}

uint32_t FlowRecordWireSize(uint32_t host_size) { return host_size == sizeof(FlowRecord) ? FlowRecord::kWireSize : 0; }
uint32_t FlowRecordHostSize(uint32_t wire_size) { return wire_size == FlowRecord::kWireSize ? sizeof(FlowRecord) : 0; }

bool SerializeFlowRecord(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(FlowRecord) || output_size < FlowRecord::kWireSize) return false;
  FlowRecord r;
  std::memcpy(&r, input, sizeof r);
  uint8_t* out = static_cast<uint8_t*>(output);
  r.first.ToBytes(out);
  r.second.ToBytes(out + 16);
  PutPort(out + 32, r.first_port);
  PutPort(out + 34, r.second_port);
  out[36] = r.protocol;
  out[37] = r.direction;
  out[38] = r.flag != 0 ? 1 : 0;
  return true;
}

bool DeserializeFlowRecord(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != FlowRecord::kWireSize || output_size < sizeof(FlowRecord)) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  FlowRecord r;
  r.first = IpAddr::FromIpv6(in);
  r.second = IpAddr::FromIpv6(in + 16);
  r.first_port = GetPort(in + 32);
  r.second_port = GetPort(in + 34);
  r.protocol = in[36];
  r.direction = in[37];
  r.flag = in[38] == 1 ? 1 : 0;
  std::memcpy(output, &r, sizeof r);
  return true;
}

void SkypeInspector::PublishFlow(const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint8_t flag) {
  FlowRecord r;
  r.first = tuple.src;
  r.second = tuple.dst;
  r.first_port = tuple.sport;
  r.second_port = tuple.dport;
  r.protocol = tuple.proto;
  r.direction = conn ? conn->GetDirection() : 0;
  r.flag = flag;
  SyncLearnFlow(r);
  PostSyncEvent(kSkypeFlowsEvent, &r, sizeof r, true);
}

void SkypeInspector::PublishTouchHost(const IpAddr& address) {
  PostSyncEvent(kSkypeTouchHostsEvent, &address, sizeof address);
}

void SkypeInspector::PublishUserHash(const char* hash, const IpAddr& address) {
  UserHashEvent e;
  std::strncpy(e.text, hash, kUserHashLength);
  e.text[kUserHashLength] = 0;
  e.address = address;
  PostSyncEvent(kSkypeUsersEvent, &e, sizeof e);
}

void SkypeInspector::SyncLearnFlow(const FlowRecord& r) {
  if (r.flag != 0) {
    IpPortRuleStore* rules = PublishedIpPortRules();
    const IpAddr& server = r.direction == 0 ? r.second : r.first;
    const InspectorCallback callback = InspectorCallback::Bind<&SkypeInspector::ClassifyFlow>(this);
    for (uint16_t port : kLoginServerPorts)
      AddLearntRule(rules, kTransportTcp, callback, server, port, kSkypeFlowsEvent, kLoginRuleSeconds, kExpiryRenewOnUse);
    return;
  }
  if (r.protocol != kTransportTcp) return;
  if (r.direction == 0)
    learnt_.Add(r.first, r.first_port, now());
  else
    learnt_.Add(r.second, r.second_port, now());
}

void SkypeInspector::OnMarkHost(const void* payload, uint32_t size) {
  IpAddr a;
  if (ReadAddress(payload, size, &a)) history_.SetState(a, lyx::intrusive_ptr<UserEntry>(), now());
}

void SkypeInspector::OnTouchHost(const void* payload, uint32_t size) {
  IpAddr a;
  if (ReadAddress(payload, size, &a)) history_.FindOrInsert(a, now());
}

void SkypeInspector::OnUserHash(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(UserHashEvent)) return;
  UserHashEvent e;
  std::memcpy(&e, payload, sizeof e);
  if (std::memchr(e.text, 0, sizeof e.text) == nullptr || e.text[0] == 0) return;
  SyncUpdateDirectory(e.text, e.address);
}

void SkypeInspector::OnFlow(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(FlowRecord)) return;
  FlowRecord r;
  std::memcpy(&r, payload, sizeof r);
  SyncLearnFlow(r);
}

}  // namespace skype
}  // namespace zorv
