// The spdy plug-in bound beside the http plug-in on the test thread, with
// the engine's decompressor published, and connections whose chain is the
// plug-in's SPDY detection alone (or the chain of the IP and port rule
// store, where every plug-in's any-port rules meet).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testkit/http_child_fixture.h"
#include "spdy_frames.h"
#include "spdy_inspector.h"
#include "framework/module_ids.h"

namespace zorv::testing {

struct SpdyWire : Wire {
  explicit SpdyWire(spdy::SpdyInspector* p) : Wire(nullptr), plugin(p) {}
  void SetupInspection(Tuple& t, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain) override {
    if (!plugin) return Wire::SetupInspection(t, conn, chain);
    chain.InsertByPriority(PrioritizedCallback(InspectorCallback::Bind<&spdy::SpdyInspector::DetectSpdy>(plugin), 30));
  }
  spdy::SpdyInspector* plugin;
};

class SpdyTest : public HttpChildTest<spdy::SpdyInspector, spdy::SpdyInspector::InitPlugin> {
 protected:
  void SetUp() override {
    PublishEngineInterfaces();
    HttpChildTest::SetUp();
    spdy_id = GetProtocolId("SPDY");
    http2_id = GetProtocolId("HTTP2");
  }

  // A connection that only the SPDY detection looks at; null plug-in: the
  // chain of the IP and port rule store.
  lyx::intrusive_ptr<SpdyWire> Open(bool detection_only = true, bool metadata = false) {
    lyx::intrusive_ptr<SpdyWire> w(new (kLocalPool) SpdyWire(detection_only ? plugin : nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0xC0000201);
    w->tuple.sport = 40000;
    w->tuple.dport = 6121;
    w->tuple.proto = 6;
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  KeyValueRuleStore* HeaderRules() const {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }

  int32_t spdy_id = 0;
  int32_t http2_id = 0;
};

}  // namespace zorv::testing
