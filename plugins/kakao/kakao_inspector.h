// The kakao plug-in's thread instance: names the Kakao messenger by the
// header of its chat protocol on any TCP port, by the service's host names
// in HTTP requests and TLS handshakes, and by two kinds of learnt endpoint:
// - the chat server that a CHECKIN reply names goes to every worker thread
//   as kKakaoServersEvent, whose handler adds a TCP rule for it to the IP
//   and port rule store (kModuleIp, kIfaceIpPortRules);
// - the client of a TLS handshake with the service's main name goes out as
//   kKakaoMediaEvent (any port of that address), whose handler adds a rule
//   to the rtp plug-in's media store (kModuleRtp, kIfaceIpPortRules): the
//   client's RTP flows, once rtp has named them, become KAKAO with the voice
//   label KAKAOAUD.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "kakao_ids.h"

namespace zorv {

class FlowBuffer;

// The chat packet header at `at`: bytes 2..5 zero, then the method name.
enum class KakaoMethod { None, Buy, Checkin, Nettest };
// Reads the header of [at, end): Buy needs 10 bytes, Checkin and Nettest 14.
KakaoMethod ReadKakaoMethod(const FlowBuffer& b, uint64_t at);

// The chat server a CHECKIN reply (a BSON document, searched as text) names
// in its "host" and "port" elements.  False when either is missing, the host
// text is unterminated or split over segments, it is not a dotted quad, or
// the endpoint would read as "any" to a rule store.
bool ReadCheckinServer(const FlowBuffer& b, uint64_t from, Endpoint* server);

class KakaoInspector : public DeclaredPlugin<KakaoInspector> {
 public:
  static constexpr const char* kProtocols[] = {"KAKAO", "KAKAOAUD", "YAHOO"};
  enum : uint32_t { kKakao, kKakaoVoice, kYahoo };
  // Every TCP port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The shortest method message, BUY, is 10 bytes.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(10);
  static constexpr SyncEventId kServerEvent = kKakaoServersEvent;
  static constexpr SyncEventId kMediaEvent = kKakaoMediaEvent;
  // A learnt rule serves one connection, within this many seconds.
  static constexpr uint32_t kLearntSeconds = 30;

  // The serialisers of kServerEvent and kMediaEvent.
  static bool OnInitPlugin();
  // The warning when the handler cannot be installed.
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("KakaoInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Kakao sync event";

  // The chat header test of a connection's first data (any TCP port).
  InspectFn Inspect;
  // The server's answer to BUY or CHECKIN: announces the chat server it
  // names; always kDone.
  InspectFn OnCheckinReply;

  // Rule callbacks; all answer kDone.
  InspectFn PushKakao;
  InspectFn PushYahooThenKakao;
  InspectFn PushKakaoVoice;
  // The TLS rule of the main name: the client (the endpoint that opened the
  // connection) goes out as kMediaEvent, then as PushKakao.
  InspectFn AnnounceClient;

  // kServerEvent on every worker thread: a TCP rule for the chat server.
  void AddServerRule(const void* payload, uint32_t size);
  // kMediaEvent on every worker thread: a media rule for the client's
  // address on any port.
  void AddMediaRule(const void* payload, uint32_t size);

  static constexpr EventRow<KakaoInspector> kEvents[] = {
      {kServerEvent, EventCall<&KakaoInspector::AddServerRule>},
      {kMediaEvent, EventCall<&KakaoInspector::AddMediaRule>},
  };

  // Host values: the service's web domains, the content host of the Yahoo
  // network that the client loads, and the main name of its TLS services;
  // in the order they are added.
  static constexpr ServiceRule<KakaoInspector> kServiceRules[] = {
      {StoreHttp | AlsoSubdomains, "Host", "kakao.com", ServiceCall<&KakaoInspector::PushKakao>},
      {StoreHttp | AlsoSubdomains, "Host", "kakao.co.kr", ServiceCall<&KakaoInspector::PushKakao>},
      {StoreHttp | AlsoSubdomains, "Host", "kakaocdn.net", ServiceCall<&KakaoInspector::PushKakao>},
      {StoreHttp | AlsoSubdomains, "Host", "kakaocorp.com", ServiceCall<&KakaoInspector::PushKakao>},
      {StoreHttp, "Host", "s.yimg.com", ServiceCall<&KakaoInspector::PushYahooThenKakao>},
      {StoreTls, "Host", "Kakao.com", ServiceCall<&KakaoInspector::AnnounceClient>},
      {StoreTls, "Host", "*.kakao.com", ServiceCall<&KakaoInspector::PushKakao>},
      ServiceRuleEnd<KakaoInspector>(),
  };

  int32_t kakao_id() const { return protocol_id(kKakao); }
  int32_t kakaoaud_id() const { return protocol_id(kKakaoVoice); }
  int32_t yahoo_id() const { return protocol_id(kYahoo); }
};

}  // namespace zorv
