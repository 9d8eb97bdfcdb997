// The shoutcast plug-in: an HTTP message with an "icy-name" header is an
// internet-radio stream; the connection's HTTP entry is replaced in place
// by SHOUTCAS, which becomes current.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class ShoutcastInspector : public Inspector, public PluginImpl<ShoutcastInspector> {
 public:
  static constexpr const char* kIcyHeader = "icy-name";

  void Initialize();
  void ExitThread();
  // The member of the "icy-name" rule; always 0x80.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t http_id() const { return http_id_; }
  int32_t shoutcast_id() const { return shoutcast_id_; }

 private:
  int32_t http_id_ = 0;
  int32_t shoutcast_id_ = 0;
  KeyValueRuleStore* http_rules_ = nullptr;
};

bool InitShoutcastPlugin();

}  // namespace zorv
