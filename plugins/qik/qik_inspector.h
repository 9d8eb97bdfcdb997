// The qik plug-in's thread instance: names the Qik video streaming service
// "QIK" by web and TLS rules, by its message framing on TCP and UDP and by
// its clients' JSON commands, and sub-classifies what the traffic shows:
// "QIKUPLOD" uploads, "QIKSHARE" sharing, "QIKPOST" posting to another
// site, "QIKVIEW" media from its media host and "QIKCHAT" its framed UDP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class QikInspector : public DeclaredPlugin<QikInspector> {
 public:
  static constexpr const char* kProtocols[] = {"QIK", "QIKUPLOD", "QIKSHARE", "QIKPOST", "QIKVIEW", "QIKCHAT"};
  enum : uint32_t { kQik, kUpload, kShare, kPost, kView, kChat };

  QikInspector() = default;
  ~QikInspector() override = default;

  // Not a rule callback.
  InspectFn Inspect;
  InspectFn PushQik;
  InspectFn PushView;
  InspectFn InspectTcp;
  InspectFn InspectCommand;
  InspectFn InspectUdp;
  InspectFn InspectApi;

  // A datagram is the 5-byte FF keep-alive or a message of at least 12
  // bytes whose first byte is not 0.  (The TCP members wait on short
  // first data whatever its first byte: no test.)
  static constexpr FirstDataTest kFirstDataTestUdp = FirstDataTest::Sizes(5).FirstByteRange(1, 0xFF);
  static constexpr PortRule<QikInspector> kPortRules[] = {
      {kTransportTcp, 11528, PortCall<&QikInspector::InspectTcp>},
      {kTransportTcp, 0, PortCall<&QikInspector::InspectTcp>},
      {kTransportTcp, 0, PortCall<&QikInspector::InspectCommand>},
      {kTransportUdp, 0, PortCall<&QikInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
  };
  static const ServiceRule<QikInspector> kServiceRules[];

  // The framed message at [start, start + count); an element of tag 0 is
  // accepted only from the opening side (`forward`).
  static bool CheckHeader(const FlowBuffer& b, uint64_t start, uint64_t count, bool forward);
  static bool CheckElement(const FlowBuffer& b, uint64_t p, bool forward);
  static bool IsMessageType(uint16_t type) { return type <= 0x00FF || (type >= 0x8000 && type <= 0x800A); }
  // The sub-protocol a whole TCP message shows, or 0.
  int32_t SubProtocolOf(const FlowBuffer& b, uint64_t start) const;

  int32_t qik_id() const { return protocol_id(kQik); }
  int32_t upload_id() const { return protocol_id(kUpload); }
  int32_t share_id() const { return protocol_id(kShare); }
  int32_t post_id() const { return protocol_id(kPost); }
  int32_t view_id() const { return protocol_id(kView); }
  int32_t chat_id() const { return protocol_id(kChat); }
};

}  // namespace zorv
