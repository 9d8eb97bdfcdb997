// The tds plug-in's thread instance: names SQL Server connections (TDS and
// MSSQL) by the client's first packet, a login or a pre-login, and while
// somebody subscribes to a "tds." attribute hands the connection to a
// TdsDpi that follows both directions packet by packet.
#pragma once

#include <cstdint>

#include "framework/attribute_handles.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"

namespace zorv {

struct FlowString;
class FlowBuffer;

namespace tds {

enum Attribute : uint32_t {
  kSqlText = 0,
  kProcName = 1,
  kProcId = 2,
  kEnvDatabase = 3,
  kEnvLanguage = 4,
  kErrorMessage = 5,
  kErrorServer = 6,
  kLoginAckVersion = 7,
  kLoginAckProgName = 8,
  kLoginAckProgVersion = 9,
  kServerPreloginVersion = 10,
  kServerPreloginInstOpt = 11,
  kClientPreloginVersion = 12,
  kClientPreloginInstOpt = 13,
  kAttributeCount = 14,
};

extern const char* const kAttributeNames[kAttributeCount];

// Whether the client's first buffered bytes are a TDS login or pre-login.
bool IsLogin(const FlowBuffer& b, uint64_t start);
bool IsPrelogin(const FlowBuffer& b, uint64_t start);

}  // namespace tds

class TdsInspector : public Inspector, public PluginImpl<TdsInspector> {
 public:

  TdsInspector() = default;
  ~TdsInspector() override = default;

  static bool CreateAttributes();
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  bool AttributesWanted(const Conn& conn) const;
  void DispatchAttribute(uint32_t index, const FlowString& value, int32_t more) const;

  int32_t TdsId() const { return tds_id_; }
  int32_t MssqlId() const { return mssql_id_; }

 private:
  AttributeHandles<tds::kAttributeCount> handles_{tds::kAttributeNames};
  int32_t tds_id_ = 0;
  int32_t mssql_id_ = 0;
  PortRuleBinding port_rules_;
};

bool InitTdsPlugin();

}  // namespace zorv
