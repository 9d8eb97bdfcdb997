// The oracle plug-in's thread instance: names Oracle connections (ORACLE,
// with ORACLTNS below it) by the client's TNS CONNECT packet and, while
// somebody subscribes to an "oracltns." attribute, reads every TNS packet
// of both directions: its type and payload, the connect descriptor, the
// kinds of data packets and, in TTI calls, the query text and logon fields.
// It keeps no state per connection: each delivery is read from the first
// buffered byte.
#pragma once

#include <cstdint>

#include "framework/attribute_handles.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class FlowBuffer;

namespace oracle {

constexpr uint32_t kAttributeCount = 40;
extern const char* const kAttributeNames[kAttributeCount];

// The end of a parenthesised value starting at `start`: the ')' that
// closes it, or `limit`.
uint64_t FindClosingParen(const FlowBuffer& b, uint64_t start, uint64_t limit);

}  // namespace oracle

class OracleInspector : public DeclaredPlugin<OracleInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ORACLE", "ORACLTNS"};
  enum : uint32_t { kOracle, kTns };
  // The listener's port, then any port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 1521}, {kTransportTcp, 0}};
  // The shortest connect packet; its 16-bit length is the whole of the
  // client's first data, so shorter or longer first data, or the server's,
  // Inspect refuses at once.
  static constexpr uint64_t kMinConnect = 34;
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(kMinConnect, 0xFFFF);

  OracleInspector() = default;
  ~OracleInspector() override = default;

  // Creates the "oracltns." attributes.
  static bool OnInitPlugin();
  // The attributes' handles.
  void OnBind();
  void OnUnbind();

  // The port rules' callback: the client's CONNECT.
  InspectFn Inspect;
  // Every later delivery of both directions.
  InspectFn InspectPacket;

  bool AttributesWanted(const Conn& conn) const;

  // Finds "(KEYWORD=" in [from, to), ignoring case; dispatches the value
  // under the attribute at `index` and gives its range.
  bool FindKeywordValue(uint32_t index, FlowBuffer& b, const char* keyword, uint64_t from, uint64_t to,
                        uint64_t* value_start, uint64_t* value_end) const;

  int32_t OracleId() const { return protocol_id(kOracle); }
  int32_t TnsId() const { return protocol_id(kTns); }

 private:
  uint32_t Stop(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  void Dispatch(uint32_t index, FlowBuffer& b, uint64_t start, uint64_t length) const;
  bool AnyWanted(uint32_t first, uint32_t last) const;
  void ReadDescriptor(FlowBuffer& b, uint64_t start, uint64_t end) const;
  void ReadData(FlowBuffer& b, uint64_t c, uint64_t packet_end) const;
  void ReadQuery(FlowBuffer& b, uint64_t message, uint64_t end) const;
  void ReadLogonValue(uint32_t index, FlowBuffer& b, const char* key, uint64_t message, uint64_t end) const;

  AttributeHandles<oracle::kAttributeCount> handles_{oracle::kAttributeNames};
};

}  // namespace zorv
