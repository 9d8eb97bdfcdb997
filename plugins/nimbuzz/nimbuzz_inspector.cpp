#include "nimbuzz_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using N = NimbuzzInspector;

// HTTP Host rules in their order (the exact hosts before the sub-domain
// pattern that also covers them), the TLS names, and the XMPP stream
// header's "to" domain in the XMPP plug-in's domain store.
const ServiceRule<N> kNimbuzzRules[] = {
    {StoreHttp | StoreTls, "Host", "nimbuzz.com", ServiceCall<&N::PushNimbuzz>},
    {StoreHttp, "Host", "world.nimbuzz.com", ServiceCall<&N::PushWorld>},
    {StoreHttp, "Host", "mms.nimbuzz.com", ServiceCall<&N::PushMms>},
    {StoreHttp | StoreTls, "Host", "*.nimbuzz.com", ServiceCall<&N::PushNimbuzz>},
    {StoreHttp, "Host", "nimbuzz.s3.amazonaws.com", ServiceCall<&N::PushBucket>},
    {StoreThird, "to", "nimbuzz.com", ServiceCall<&N::PushNimbuzz>},
    ServiceRuleEnd<N>(),
};

// Pushes or appends one identifier; 0 (a protocol whose plug-in is not
// loaded) is never pushed.
void PushId(lyx::intrusive_ptr<Conn>& conn, int32_t id, bool current) {
  if (conn && id != 0) conn->app_stack.Push(id, current);
}

}  // namespace

bool InitNimbuzzPlugin() {
  RegisterProtocol("NBUZZ");
  RegisterProtocol("NBUZZWLD");
  RegisterProtocol("NBUZZMMS");
  return true;
}

void NimbuzzInspector::Initialize() {
  nbuzz_id_ = GetProtocolId("NBUZZ");
  amazon_id_ = GetProtocolId("AMAZONWS");
  world_id_ = GetProtocolId("NBUZZWLD");
  mms_id_ = GetProtocolId("NBUZZMMS");
  stores_ = FetchServiceRuleStores({kModuleXmpp, kIfaceKeyValueRules});
  AddServiceRules(this, kNimbuzzRules, stores_);
}

void NimbuzzInspector::ExitThread() {
  RemoveServiceRules(this, kNimbuzzRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t NimbuzzInspector::PushNimbuzz(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, nbuzz_id_, true);
  return kDone;
}

uint32_t NimbuzzInspector::PushWorld(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, nbuzz_id_, true);
  PushId(conn, world_id_, false);
  return kDone;
}

uint32_t NimbuzzInspector::PushMms(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, nbuzz_id_, true);
  PushId(conn, mms_id_, false);
  return kDone;
}

uint32_t NimbuzzInspector::PushBucket(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushId(conn, amazon_id_, false);
  PushId(conn, nbuzz_id_, true);
  return kDone;
}

}  // namespace zorv
