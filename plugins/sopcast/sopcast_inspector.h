// The sopcast plug-in's thread instance: names the SopCast television
// client and its sites "SOPCAST" by HTTP and TLS rules and by its TCP
// first messages and UDP datagrams.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class SopcastInspector : public DeclaredPlugin<SopcastInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SOPCAST"};

  SopcastInspector() = default;
  ~SopcastInspector() override = default;

  // The TCP signatures.
  InspectFn Inspect;
  InspectFn InspectUdp;
  InspectFn PushSopcast;

  // The TCP signatures are a 12-byte request (and its answer) or a 54-byte
  // message; first data of any other size is refused at once.  The
  // datagrams wait for six packets: no test.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(12, 54);
  // The TCP signatures on any TCP port, the datagrams on any UDP port.
  static constexpr PortRule<SopcastInspector> kPortRules[] = {
      {kTransportTcp, 0},
      {kTransportUdp, 0, PortCall<&SopcastInspector::InspectUdp>},
  };
  // sopserver.net is the service's server domain (www.sopserver its home
  // host), sopcast.org, sopcast.cn and sopcast.com its domains, and
  // easetuner.com the maker's tuner site.  The server-name rule is written
  // as the service's rule list gives it: without a '*' it matches the name
  // "sop" alone.
  static constexpr auto kPush = ServiceCall<&SopcastInspector::PushSopcast>;
  static constexpr ServiceRule<SopcastInspector> kServiceRules[] = {
      {StoreHttp, "Referer", "http://www.sopserver*", kPush},
      {StoreHttp, "GET", "*-sopcast.html", kPush},
      {StoreHttp, "Referer", "*-sopcast.html", kPush},
      {StoreHttp, "Host", "*.sopserver.net", kPush},
      {StoreHttp, "Host", "sopserver.net", kPush},
      {StoreHttp, "Host", "*.sopcast.org", kPush},
      {StoreHttp, "Host", "sopcast.org", kPush},
      {StoreHttp, "Referer", "http://www.sopcast.*", kPush},
      {StoreHttp, "User-Agent", "sopadv*", kPush},
      {StoreHttp, "Host", "*.sopcast.cn", kPush},
      {StoreHttp, "Host", "sopcast.cn", kPush},
      {StoreHttp, "GET", "/soplist.xml", kPush},
      {StoreHttp, "Host", "*.sopcast.com", kPush},
      {StoreHttp, "Host", "sopcast.com", kPush},
      {StoreHttp, "Referer", "http://sopcast.*", kPush},
      {StoreHttp, "Host", "easetuner.com", kPush},
      {StoreHttp, "Host", "*.easetuner.com", kPush},
      {StoreHttp, "Referer", "http://www.easetuner.com*", kPush},
      {StoreHttp, "Referer", "http://easetuner.com*", kPush},
      {StoreHttp, "Referer", "*.easetuner.com/", kPush},
      {StoreTls, "Host", "sop", kPush},
      ServiceRuleEnd<SopcastInspector>(),
  };

  // The 52- and 76-byte datagrams over [from, from + n).
  static bool IsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple);

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
