// The icq plug-in's thread instance: names the messenger's TCP connections
// (port 5190 and any port) by the server's FLAP sign-on frame followed by a
// client packet carrying "ICQ Client Key", its web traffic by host names,
// a referer and TLS names, and learns two kinds of servers on every worker
// thread for 300 seconds: the messaging server that a login reply names
// (kIcqLoginServersEvent, a TCP endpoint) and the address of a web server
// that answers with an "AIM/" Server header (kAimWebServersEvent, an HTTP
// Host rule).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "icq_ids.h"

namespace zorv {

class FlowBuffer;

// The server's sign-on frame in its first 10 bytes: '*', channel 1, a data
// length of at least 4 and the 32-bit version 1.
bool IsSignOnFrame(const uint8_t (&head)[10]);
// The messaging server named by a login reply in [from, End): the text of
// "<host>" (a dotted quad, or IPv6 text when it holds ':') and the decimal
// "<port>".  False when a tag is missing, the address does not parse or the
// port is not 1 to 65535.
bool ReadLoginServer(const FlowBuffer& b, uint64_t from, Endpoint* server);
// The Host rule value of a web server's address: a dotted quad for an IPv4
// address, else eight four-digit hexadecimal groups.  `out` holds 40 bytes.
void FormatServerAddress(const IpAddr& address, char (&out)[40]);

class IcqInspector : public DeclaredPlugin<IcqInspector> {
 public:
  static constexpr SyncEventId kLoginServerEvent = kIcqLoginServersEvent;
  static constexpr SyncEventId kWebServerEvent = kAimWebServersEvent;
  static constexpr uint32_t kLearntSeconds = 300;
  // The responding side's first frame needs this many bytes.
  static constexpr uint64_t kSignOnBytes = 10;
  // From this many packets of the responding side on, the initiating side
  // no longer decides.
  static constexpr uint64_t kMaxServerPackets = 3;
  static constexpr uint16_t kPort = 5190;

  static constexpr const char* kProtocols[] = {"ICQ"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}, {kTransportTcp, 0}};

  IcqInspector() = default;
  ~IcqInspector() override = default;

  // The two events' serialisations.
  static bool OnInitPlugin();

  // Port rules: the sign-on check, per packet until it decides.
  InspectFn Inspect;
  // ICQ, current.
  InspectFn PushIcq;
  // The login host: ICQ, and the reply is read when the connection is
  // followed.
  InspectFn InspectLoginRequest;
  // The reply's next delivery: the messaging server it names, posted.
  InspectFn ReadLoginReply;
  // "Server: AIM/*": ICQ, and the responding side's address posted.
  InspectFn InspectServerHeader;

  // kLoginServerEvent on every thread: a TCP rule for the server.
  void OnLoginServer(const void* payload, uint32_t size);
  // kWebServerEvent on every thread: an HTTP Host rule for the address.
  void OnWebServer(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("IcqInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<IcqInspector> kEvents[] = {
      {kLoginServerEvent, EventCall<&IcqInspector::OnLoginServer>},
      {kWebServerEvent, EventCall<&IcqInspector::OnWebServer>},
  };

  // The service's domains icq.com, icq.net and icq.im; its API host; the
  // web client's pages; the OSCAR session host of the portal domain
  // aol.com, whose reply names the messaging server; and web servers that
  // announce themselves as "AIM/".  TLS names are given in both cases.
  static constexpr ServiceRule<IcqInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.icq.com", ServiceCall<&IcqInspector::PushIcq>},
      {StoreHttp, "Host", "*.icq.net", ServiceCall<&IcqInspector::PushIcq>},
      {StoreHttp, "Host", "*.icq.im", ServiceCall<&IcqInspector::PushIcq>},
      {StoreHttp, "Host", "api.icq.net*", ServiceCall<&IcqInspector::PushIcq>},
      {StoreHttp, "Referer", "http://www.icq.com/webicq/*", ServiceCall<&IcqInspector::PushIcq>},
      {StoreHttp, "Host", "api.oscar.aol.com*", ServiceCall<&IcqInspector::InspectLoginRequest>},
      {StoreHttp, "Server", "AIM/*", ServiceCall<&IcqInspector::InspectServerHeader>},
      {StoreTls, "Host", "*.icq.com", ServiceCall<&IcqInspector::PushIcq>},
      {StoreTls, "Host", "*.ICQ.COM", ServiceCall<&IcqInspector::PushIcq>},
      {StoreTls, "Host", "*.icq.net", ServiceCall<&IcqInspector::PushIcq>},
      {StoreTls, "Host", "*.ICQ.NET", ServiceCall<&IcqInspector::PushIcq>},
      ServiceRuleEnd<IcqInspector>(),
  };
};

}  // namespace zorv
