// The xunlei plug-in's thread instance: names the Xunlei download client
// (XUNLEI) by the framing of its TCP messages on any port, by its POST
// bodies and by the service's web hosts, and learns the download URLs its
// encrypted lists carry as GET rules for the same client, on every worker
// for five minutes (docs/xunlei.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "xunlei_file_pusher.h"
#include "xunlei_ids.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/vector.h"

namespace zorv::xunlei {

class XunleiInspector : public DeclaredPlugin<XunleiInspector> {
 public:
  static constexpr const char* kProtocols[] = {"XUNLEI"};

  // Seconds a learnt download rule lives after it was last learnt.
  static constexpr uint32_t kFileRuleSeconds = 300;
  // Clients whose learnt rules share one callback object on a thread.
  static constexpr uint64_t kMaxClients = 4096;

  // Never the classifier: the rule callbacks below do the work.
  InspectFn Inspect;
  // Every new TCP connection: a whole framed message of an accepted type
  // is XUNLEI; a type-60 message's URLs are learnt.
  InspectFn InspectTcp;
  // A POST to "/" with a Content-Length of 12 or more: its body goes to a
  // PostBody (a body framed like a TCP message is XUNLEI).
  InspectFn InspectPost;
  // The web rules' callback: XUNLEI pushed and made current whatever the
  // top is; always kDone.
  InspectFn PushXunlei;

  // One whole message: more than its 12-byte header, led by an accepted
  // little-endian word (1, 2, 6, 10, 20, 53, 60, 65, 66, 70, 100, 130,
  // 2012 or 0x30000, so these low bytes).
  static constexpr FirstDataTest kFirstDataTestTcp =
      FirstDataTest::Sizes(13).FirstBytes(0x00, 1, 2, 6, 10, 20, 53, 60, 65, 66, 70, 100, 130, 0xDC);
  static constexpr PortRule<XunleiInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&XunleiInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
  };
  static const ServiceRule<XunleiInspector> kServiceRules[];

  // kFileRuleEvent on every worker: the learnt rule on this thread.
  void OnFileEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("xunlei::XunleiInspector::InitThread");
  static constexpr EventRow<XunleiInspector> kEvents[] = {{kFileRuleEvent, EventCall<&XunleiInspector::OnFileEvent>}};

  static bool OnInitPlugin();
  void OnUnbind();

  // One listed URL: its rule on this thread, then the event that adds it
  // on every other.  False when nothing was learnt.
  bool LearnUrl(const char* url, uint64_t length, const IpAddr& client);
  // The learnt GET rule of (pattern, client) on this thread; the same pair
  // again re-arms the rule instead of adding a second one.
  bool AddFileRule(const lyx::string& pattern, const IpAddr& client);

  uint64_t ClientCount() const { return pushers_.size(); }

  // XUNLEI pushed for the message at m, whose type-60 URLs (when it is
  // wholly buffered) are learnt for `client`; kDone.
  uint32_t Classify(lyx::intrusive_ptr<Conn>& conn, const FlowBuffer& b, uint64_t m, const IpAddr& client);

 private:
  struct Learning {
    XunleiInspector* self;
    IpAddr client;
  };
  static void OnUrl(void* context, const char* url, uint64_t length);
  // The callback object of the client's rules: the one already made, or a
  // new one (null when the heap refuses).
  lyx::intrusive_ptr<FilePusher> PusherOf(const IpAddr& client);

  lyx::vector<lyx::intrusive_ptr<FilePusher>> pushers_;
};

}  // namespace zorv::xunlei
