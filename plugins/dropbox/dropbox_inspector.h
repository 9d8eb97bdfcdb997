// The dropbox plug-in's thread instance: names the storage service DROPBOX
// by its web and API hosts and TLS names, and the desktop client's LAN
// sync discovery: the JSON datagram every client broadcasts on UDP 17500,
// which opens with its "host_int" key.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

class DropboxInspector : public DeclaredPlugin<DropboxInspector>, public RuleCallbacks<DropboxInspector> {
 public:
  // The LAN sync discovery port.
  static constexpr uint16_t kLanSyncPort = 17500;
  // How a discovery datagram opens: the brace, the first key, its colon
  // and one space.
  static constexpr char kLanSyncOpening[] = "{\"host_int\": ";

  static constexpr const char* kProtocols[] = {"DROPBOX"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kLanSyncPort}};

  // The discovery check: kDone with DROPBOX pushed when the datagram in
  // hand opens with kLanSyncOpening, kNoMatch otherwise.
  InspectFn Inspect;

  // DROPBOX pushed and made current whatever the newest entry is.
  static constexpr auto kPushDropbox = ServiceCallOf<DropboxInspector, &DropboxInspector::AppendProtocolId>;
  // The service's web, API and content hosts, on HTTP and TLS.
  static constexpr ServiceRule<DropboxInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.dropbox.com", kPushDropbox},
      {StoreTls, "Host", "*.dropbox.com", kPushDropbox},
      ServiceRuleEnd<DropboxInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
