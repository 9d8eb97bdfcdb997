// Recognises the connectionless Wireless Session Protocol on UDP 9200
// (sessions) and 2948 (push): checks the structure of each PDU, names the
// flow WSP and, while somebody subscribes, publishes its type, session
// identifiers, URI, status, headers and bodies and follows both directions.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/trie.h"

namespace zorv {

class FlowBuffer;

class WspInspector : public DeclaredPlugin<WspInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WSP"};
  using NameTrie = trie<int, char_traits_nocase, 1>;
  static constexpr uint16_t kSessionPort = 9200;
  static constexpr uint16_t kPushPort = 2948;
  // The single attributes, in the order of their identifiers.
  enum Single : uint32_t {
    kPduType, kRequestHeader, kRequestBody, kRequestUri, kRequestSessionId,
    kResponseHeader, kResponseBody, kResponseCode, kResponseSessionId, kSingleCount
  };
  static const char* const kRequestFamily;
  static const char* const kResponseFamily;
  static const char* const kSingleNames[kSingleCount];

  // Creates the attributes.
  static bool OnInitPlugin();
  // Registers the attributes (after the two port rules).
  void OnBind();
  // Unregisters them.
  void OnUnbind();

  // Not bound to any rule.
  InspectFn Inspect;
  // A datagram on port 9200 / 2948 (only Push PDUs there).
  InspectFn InspectSession;
  InspectFn InspectPush;

  static constexpr PortRule<WspInspector> kPortRules[] = {
      {kTransportUdp, kPushPort, PortCall<&WspInspector::InspectPush>},
      {kTransportUdp, kSessionPort, PortCall<&WspInspector::InspectSession>},
  };

  // The member-name check of the two header families.
  static bool ValidateHeaderName(const char* name);

  bool HasSubscribers() const;
  int32_t wsp_id() const { return protocol_id(); }
  int32_t id(Single s) const { return ids_[s]; }
  const NameTrie& headers(bool request) const { return request ? request_headers_ : response_headers_; }

 private:
  uint32_t InspectDatagram(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool push_only);

  NameTrie request_headers_;
  NameTrie response_headers_;
  int32_t ids_[kSingleCount] = {};
};

}  // namespace zorv
