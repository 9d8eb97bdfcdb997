// The flixster plug-in's main class: names the movie site, its content
// hosts and its desktop application FLIXSTER by HTTP Host and Referer and
// TLS server name; on the hosts of the partner video archive only the
// requests that carry the site's customer id; and registers the network
// name "flixster" with the meebo plug-in, which then names the messenger's
// requests made for that network FLIXSTER too.
#pragma once

#include <cstdint>

#include "framework/meebo/register_meebo_app.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv {

class FlixsterInspector : public Inspector, public PluginImpl<FlixsterInspector> {
 public:
  void Initialize();
  void ExitThread();

  // The member of the site rules: pushes FLIXSTER and makes it current,
  // even when it is the top already; always 0x80.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The member of the partner-host rule: FLIXSTER (0x80) when the request
  // URI's first "=300120" is the value of a parameter c, customerid or
  // CustomerId; 0x40 otherwise.
  uint32_t MatchCustomerId(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return flixster_id_; }

 private:
  int32_t flixster_id_ = 0;
  ServiceRuleStores stores_;
  IRegisterMeeboApp* meebo_ = nullptr;
};

// Whether `uri` carries the site's customer id as the value of one of its
// parameter names (only the first "=300120" is looked at).
bool HasCustomerId(const FlowString& uri);

bool InitFlixsterPlugin();

}  // namespace zorv
