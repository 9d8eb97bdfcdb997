// The zabbix plug-in: TCP connections (10050, 10051 and any port) are
// ZABBIX when a message of the Zabbix protocol opens them: the header
// "ZBXD" with its flags and data length, sent with its data or on its own
// and followed by the 8-byte length, or a text request ending in a line
// feed that the agent answers with the header.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

struct PacketView;

class ZabbixInspector : public DeclaredPlugin<ZabbixInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ZABBIX"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 10050}, {kTransportTcp, 10051}, {kTransportTcp, 0}};

  // kDone with ZABBIX pushed, kMoreData when the client's first piece may
  // open a request that the server's answer confirms, kNoMatch otherwise.
  InspectFn Inspect;

 private:
  // The header and its data length in one piece, followed by the data or
  // by its first part.
  static bool IsFramedMessage(const PacketView& v);
  // The 8-byte data length sent on its own after the header, with data.
  static bool IsLengthThenData(const PacketView& v);
  static bool IsHeaderAlone(const PacketView& v);
};

}  // namespace zorv
