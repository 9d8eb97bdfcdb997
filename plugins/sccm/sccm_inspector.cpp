#include "sccm_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/web/extend_web_method.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// "START_HANDSHAKE" in UTF-16LE without the high byte of its last letter.
constexpr char kHandshake[] = "S\0T\0A\0R\0T\0_\0H\0A\0N\0D\0S\0H\0A\0K\0E";
static_assert(sizeof(kHandshake) - 1 == SCCMInspector::kHandshakeLength, "29 bytes of the text");

using C = SCCMInspector;
constexpr auto kPush = ServiceCallOf<C, &C::PushProtocolId>;

}  // namespace

const ServiceRule<SCCMInspector> SCCMInspector::kServiceRules[] = {
    {StoreHttp, "CCM_POST", "*", kPush},
    {StoreHttp, "User-Agent", "ccmhttp", kPush},
    {StoreHttp, "User-Agent", "ccmsetup", kPush},
    {StoreHttp, "User-Agent", "SMS CCM*", kPush},
    {StoreHttp, "GET", "/SMS_*", kPush},
    {StoreHttp, "HEAD", "/SMS_*", kPush},
    {StoreHttp, "GET", "/CCM_*", kPush},
    {StoreHttp, "HEAD", "/CCM_*", kPush},
    {StoreHttp, "GET", "/CMApplicationCatalog*", kPush},
    {StoreHttp, "POST", "/CMApplicationCatalog*", kPush},
    ServiceRuleEnd<SCCMInspector>(),
};

const char* const kSccmMethods[2] = {"PROPFIND", "CCM_POST"};

uint32_t SCCMInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void SCCMInspector::OnBind() {
  auto* methods = InterfaceBroker::Get<IExtendWebMethod>(kModuleHttp, IExtendWebMethod::kInterface);
  if (methods)
    for (const char* m : kSccmMethods) methods->AddMethod(m);
}

uint32_t SCCMInspector::OnControlOpening(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->buffers[conn->GetDirection() & 1];
  if (b.Size() != kOpeningSize) return kNoMatch;
  if (b.Compare(b.Begin() + kHandshakeOffset, kHandshake, kHandshakeLength) != 0) return kNoMatch;
  conn->app_stack.Push(protocol_id(kSccm), true);
  conn->app_stack.Push(protocol_id(kControl), false);
  return kDone;
}

}  // namespace zorv
