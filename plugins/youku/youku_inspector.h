// The youku plug-in's thread instance: names the Youku video portal and
// its clients "YOUKU" by HTTP and TLS rules, by the client's own message
// framing on any TCP or UDP port, by upload requests carrying an upload
// token, and by the playback-session identifier of an HLS playlist
// request, learnt as an HTTP rule on every worker thread for 90 s
// (kYoukuSessionsEvent) so that the session's segment requests are named
// whatever host they go to.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "youku_ids.h"

namespace zorv {

class FlowBuffer;

class YoukuInspector : public DeclaredPlugin<YoukuInspector> {
 public:
  static constexpr const char* kProtocols[] = {"YOUKU"};
  static constexpr SyncEventId kSessionEvent = kYoukuSessionsEvent;
  static constexpr uint32_t kSessionSeconds = 90;

  YoukuInspector() = default;
  ~YoukuInspector() override = default;

  // The serialization of kSessionEvent.
  static bool OnInitPlugin();

  // The client message framing, any TCP or UDP port.
  InspectFn Inspect;
  InspectFn PushYouku;
  InspectFn OnPlaylist;
  InspectFn CheckUmeng;
  InspectFn CheckUploadBody;
  InspectFn CheckUploadUri;
  InspectFn CheckSliceUri;
  // kSessionEvent on every worker thread: a literal rule for the
  // identifier.
  void OnSessionEvent(const void* payload, uint32_t size);

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}, {kTransportUdp, 0}};
  // A client message opens with "KU" and a 16-bit word: 4 bytes at least.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(4).FirstBytes('K');
  static constexpr auto kPush = ServiceCall<&YoukuInspector::PushYouku>;
  // The portal's domains: youku.com (main, www.youku.com its web host,
  // v.youku.com its video pages), ykimg.com (images) and six more.
  static constexpr ServiceRule<YoukuInspector> kServiceRules[] = {
      {StoreHttp, "Host", "tudou.com", kPush},         {StoreHttp, "Host", "*.tudou.com", kPush},
      {StoreHttp, "Host", "soku.com", kPush},          {StoreHttp, "Host", "*.soku.com", kPush},
      {StoreHttp, "Host", "laifeng.com", kPush},       {StoreHttp, "Host", "*.laifeng.com", kPush},
      {StoreHttp, "Host", "youku.tv", kPush},          {StoreHttp, "Host", "*.youku.tv", kPush},
      {StoreHttp, "Host", "ykcdn.com", kPush},         {StoreHttp, "Host", "*.ykcdn.com", kPush},
      {StoreHttp, "Host", "tdimg.com", kPush},         {StoreHttp, "Host", "*.tdimg.com", kPush},
      {StoreHttp, "Host", "v.youku.com", ServiceCall<&YoukuInspector::OnPlaylist>},
      {StoreHttp | StoreTls, "Host", "youku.com", kPush},
      {StoreHttp | StoreTls, "Host", "*.youku.com", kPush},
      {StoreHttp | StoreTls, "Host", "ykimg.com", kPush},
      {StoreHttp | StoreTls, "Host", "*.ykimg.com", kPush},
      {StoreHttp, "Referer", "http://www.youku.com/*", kPush},
      {StoreHttp, "X-Requested-With", "com.youku.phone", kPush, kPriorityWeak},
      {StoreHttp, "Origin", "http://www.youku.com", kPush, kPriorityWeak},
      {StoreHttp, "X-Umeng-Sdk", "*", ServiceCall<&YoukuInspector::CheckUmeng>, kPriorityWeak},
      {StoreHttp, "POST", "/gupload/create_file", ServiceCall<&YoukuInspector::CheckUploadBody>, kPriorityWeak},
      {StoreHttp, "POST", "/create_file?ver=*", ServiceCall<&YoukuInspector::CheckUploadUri>, kPriorityWeak},
      {StoreHttp, "GET", "/new_slice?ver=*", ServiceCall<&YoukuInspector::CheckSliceUri>, kPriorityWeak},
      {StoreHttp, "GET", "/youku/*", kPush, kPriorityWeak},
      {StoreHttp, "Agent", "IKU/*", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "Youku*", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "IKU/*", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "ikucmc", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "ikuacc", kPush, kPriorityWeak},
      {StoreHttp, "User-Agent", "Paike*", kPush, kPriorityWeak},
      ServiceRuleEnd<YoukuInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("YoukuInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<YoukuInspector> kEvents[] = {
      {kSessionEvent, EventCall<&YoukuInspector::OnSessionEvent>},
  };

  // The framing over [from, from + n) of the buffer.
  static bool IsClientMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  // "upload_token=", a 148-character token, "&file_size=", then "&ext="
  // and "&slice_length=" further on, in [from, to).
  static bool HasUploadToken(const FlowBuffer& b, uint64_t from, uint64_t to);
  // Whether a header value may become a learnt rule for exactly its text:
  // any bytes but '*' (which would make it a pattern) and NUL (which would
  // cut the rule's text short); not empty.
  static bool IsLearnableSessionId(const char* text, uint64_t length);

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
