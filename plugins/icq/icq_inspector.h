// The icq plug-in's thread instance: names the messenger's TCP connections
// (port 5190 and any port) by the server's FLAP sign-on frame followed by a
// client packet carrying "ICQ Client Key", its web traffic by host names,
// a referer and TLS names, and learns two kinds of servers on every worker
// thread for 300 seconds: the messaging server that a login reply names
// (event 32, a TCP endpoint) and the address of a web server that answers
// with an "AIM/" Server header (event 31, an HTTP Host rule).
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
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

class IcqInspector : public Inspector, public PluginImpl<IcqInspector> {
 public:
  static constexpr SyncEventId kLoginServerEvent = kIcqLoginServersEvent;
  static constexpr SyncEventId kWebServerEvent = kAimWebServersEvent;
  static constexpr uint32_t kLearntSeconds = 300;
  // The responding side's first frame needs this many bytes.
  static constexpr uint64_t kSignOnBytes = 10;
  // From this many packets of the responding side on, the initiating side
  // no longer decides.
  static constexpr uint64_t kMaxServerPackets = 3;

  IcqInspector() = default;
  ~IcqInspector() override = default;

  // The handlers of events 32 and 31.
  bool InitThread();
  void Initialize();
  void ExitThread();

  // Port rules: the sign-on check, per packet until it decides.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // ICQ, current.
  uint32_t PushIcq(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The login host: ICQ, and the reply is read when the connection is
  // followed.
  uint32_t InspectLoginRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The reply's next delivery: the messaging server it names, posted.
  uint32_t ReadLoginReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // "Server: AIM/*": ICQ, and the responding side's address posted.
  uint32_t InspectServerHeader(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 32 on every thread: a TCP rule for the server.
  void OnLoginServer(const void* payload, uint32_t size);
  // Event 31 on every thread: an HTTP Host rule for the address.
  void OnWebServer(const void* payload, uint32_t size);

 private:
  int32_t icq_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitIcqPlugin();

}  // namespace zorv
