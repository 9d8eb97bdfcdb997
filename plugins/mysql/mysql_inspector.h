// The mysql plug-in's thread instance: names MySQL connections by the
// server's first packet (a greeting or a refusal) on the MySQL ports and on
// any TCP port, and, while somebody subscribes to a "mysql." attribute,
// hands the connection to a MysqlDpi that follows it packet by packet.
#pragma once

#include <cstdint>

#include "framework/attribute_handles.h"
#include "framework/declared_plugin.h"
#include "framework/trie.h"

namespace zorv {

struct FlowString;

namespace mysql {

// Indexes into the attribute table (kAttributeNames).
enum Attribute : uint32_t {
  kServerVersion = 0,
  kServerCapabilities = 1,
  kServerAuthPlugin = 2,
  kServerAuthData = 3,
  kClientCapabilities = 4,
  kUsername = 5,
  kDatabase = 6,
  kClientAuthPlugin = 7,
  kClientAuthData = 8,
  kConnectAttrFamily = 9,
  kSwitchAuthPlugin = 10,
  kSwitchAuthData = 11,
  kSwitchResponseAuthData = 12,
  kMoreAuthData = 13,
  kOkMessage = 14,
  kErrMessage = 15,
  kInitDbSchema = 16,
  kQueryText = 17,
  kCreateDbSchema = 18,
  kDropDbSchema = 19,
  kChangeUserName = 20,
  kChangeUserSchema = 21,
  kChangeUserAuthPlugin = 22,
  kChangeUserAuthData = 23,
  kChangeUserAttrFamily = 24,
  kStmtPrepareQuery = 25,
  kAttributeCount = 26,
};

extern const char* const kAttributeNames[kAttributeCount];

// The validator of the two connection-attribute families: a key of
// printable characters after the family name.
bool IsConnectAttrName(const char* name);

}  // namespace mysql

class MysqlInspector : public DeclaredPlugin<MysqlInspector> {
 public:
  using NameTrie = trie<int, char_traits_nocase, 1>;

  static constexpr const char* kProtocols[] = {"MYSQL"};
  // The MySQL ports in the order their rules go in, then any port.
  static constexpr PortRuleRow kPortRules[] = {
      {kTransportTcp, 1186}, {kTransportTcp, 1862}, {kTransportTcp, 2273},
      {kTransportTcp, 3306}, {kTransportTcp, 6446}, {kTransportTcp, 0},
  };

  MysqlInspector() = default;
  ~MysqlInspector() override = default;

  // Creates the attributes.
  static bool OnInitPlugin();
  // Registers their handles on this thread.
  void OnBind();
  void OnUnbind();

  // The port rules' callback: the server's first packet decides.
  InspectFn Inspect;

  // Metadata wanted on the connection and somebody subscribed.
  bool AttributesWanted(const Conn& conn) const;
  // A value of a plain attribute; `more` when the next dispatch of the same
  // attribute continues it.
  void DispatchAttribute(uint32_t index, const FlowString& value, int32_t more) const;
  // A connection attribute of the family at `family` (kConnectAttrFamily
  // or kChangeUserAttrFamily): the value
  // goes to every subscriber of the family member named by the key.
  void DispatchConnectAttr(uint32_t family, const FlowString& key, const FlowString& value) const;

  int32_t ProtocolId() const { return protocol_id(); }
  int32_t SubscriptionCount() const { return handles_.subscribed(); }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);

  NameTrie login_attrs_;
  NameTrie change_user_attrs_;
  // The two family rows are registered with the tries instead.
  AttributeHandles<mysql::kAttributeCount> handles_{mysql::kAttributeNames};
};

}  // namespace zorv
