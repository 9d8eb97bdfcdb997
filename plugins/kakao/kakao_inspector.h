// The kakao plug-in's thread instance: names the Kakao messenger by the
// header of its chat protocol on any TCP port, by the service's host names
// in HTTP requests and TLS handshakes, and by two kinds of learnt endpoint:
// - the chat server that a CHECKIN reply names goes to every worker thread
//   as event 35, whose handler adds a TCP rule for it to (258, 5);
// - the client of a TLS handshake with the service's main name goes out as
//   event 36 (any port of that address), whose handler adds a rule to the
//   rtp plug-in's media store (277, 5): the client's RTP flows, once rtp has
//   named them, become KAKAO with the voice label KAKAOAUD.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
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

class KakaoInspector : public Inspector, public PluginImpl<KakaoInspector> {
 public:
  static constexpr SyncEventId kServerEvent = kKakaoServersEvent;
  static constexpr SyncEventId kMediaEvent = kKakaoMediaEvent;
  // A learnt rule serves one connection, within this many seconds.
  static constexpr uint32_t kLearntSeconds = 30;

  // Registers AddServerRule for event 35 and AddMediaRule for event 36.
  bool InitThread();
  // The identifiers; the any-port TCP rule and the web and TLS rules.
  void Initialize();
  void ExitThread();

  // The chat header test of a connection's first data (any TCP port).
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The server's answer to BUY or CHECKIN: announces the chat server it
  // names; always 0x80.
  uint32_t OnCheckinReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Rule callbacks; all answer 0x80.
  uint32_t PushKakao(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushYahooThenKakao(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushKakaoVoice(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The TLS rule of the main name: the client (the endpoint that opened the
  // connection) goes out as event 36, then as PushKakao.
  uint32_t AnnounceClient(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 35 on every worker thread: a TCP rule for the chat server.
  void AddServerRule(const void* payload, uint32_t size);
  // Event 36 on every worker thread: a media rule for the client's address
  // on any port.
  void AddMediaRule(const void* payload, uint32_t size);

  int32_t kakao_id() const { return kakao_id_; }
  int32_t kakaoaud_id() const { return kakaoaud_id_; }
  int32_t yahoo_id() const { return yahoo_id_; }

 private:
  int32_t kakao_id_ = 0;
  int32_t kakaoaud_id_ = 0;
  int32_t yahoo_id_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<KakaoInspector> kKakaoRules[];

bool InitKakaoPlugin();

}  // namespace zorv
