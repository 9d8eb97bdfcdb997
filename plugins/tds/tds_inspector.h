// The tds plug-in's thread instance: names SQL Server connections (TDS and
// MSSQL) by the client's first packet, a login or a pre-login, and while
// somebody subscribes to a "tds." attribute hands the connection to a
// TdsDpi that follows both directions packet by packet.
#pragma once

#include <cstdint>

#include "framework/attribute_handles.h"
#include "framework/declared_plugin.h"
#include "zorv/inspector.h"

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

class TdsInspector : public DeclaredPlugin<TdsInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TDS", "MSSQL"};
  enum : uint32_t { kTds, kMssql };
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 1433}, {kTransportTcp, 0}};

  TdsInspector() = default;
  ~TdsInspector() override = default;

  // The "tds." attributes: created once, registered on each thread.
  static bool OnInitPlugin();
  void OnBind() { handles_.RegisterAll(); }
  void OnUnbind() { handles_.UnregisterAll(); }

  InspectFn Inspect;

  bool AttributesWanted(const Conn& conn) const;
  void DispatchAttribute(uint32_t index, const FlowString& value, int32_t more) const;

  int32_t TdsId() const { return protocol_id(kTds); }
  int32_t MssqlId() const { return protocol_id(kMssql); }

 private:
  AttributeHandles<tds::kAttributeCount> handles_{tds::kAttributeNames};
};

}  // namespace zorv
