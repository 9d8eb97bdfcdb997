// The nimbuzz plug-in's thread instance: names the mobile messenger by
// rules only (HTTP Host rules for its web, shop and file-store hosts and
// its file bucket on Amazon S3, TLS server names, and the domain that XMPP
// clients name in their stream header).
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class NimbuzzInspector : public Inspector, public PluginImpl<NimbuzzInspector> {
 public:
  NimbuzzInspector() = default;
  ~NimbuzzInspector() override = default;

  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // NBUZZ, current.
  uint32_t PushNimbuzz(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // NBUZZ current, then the shop's NBUZZWLD appended.
  uint32_t PushWorld(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // NBUZZ current, then the file store's NBUZZMMS appended.
  uint32_t PushMms(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // AMAZONWS appended (when the amazon plug-in is loaded), then NBUZZ
  // current.
  uint32_t PushBucket(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

 private:
  int32_t nbuzz_id_ = 0;
  int32_t amazon_id_ = 0;
  int32_t world_id_ = 0;
  int32_t mms_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitNimbuzzPlugin();

}  // namespace zorv
