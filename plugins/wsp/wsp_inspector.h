// Recognises the connectionless Wireless Session Protocol on UDP 9200
// (sessions) and 2948 (push): checks the structure of each PDU, names the
// flow WSP and, while somebody subscribes, publishes its type, session
// identifiers, URI, status, headers and bodies and follows both directions.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/trie.h"

namespace zorv {

class FlowBuffer;

class WspInspector : public Inspector, public PluginImpl<WspInspector> {
 public:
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

  // Adds the two port rules and registers the attributes.
  void Initialize();
  // Removes and unregisters them.
  void ExitThread();

  // Not bound to any rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // A datagram on port 9200 / 2948 (only Push PDUs there).
  uint32_t InspectSession(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectPush(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The member-name check of the two header families.
  static bool ValidateHeaderName(const char* name);

  bool HasSubscribers() const;
  int32_t wsp_id() const { return wsp_id_; }
  int32_t id(Single s) const { return ids_[s]; }
  const NameTrie& headers(bool request) const { return request ? request_headers_ : response_headers_; }

 private:
  uint32_t InspectDatagram(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool push_only);

  NameTrie request_headers_;
  NameTrie response_headers_;
  int32_t ids_[kSingleCount] = {};
  int32_t wsp_id_ = 0;
};

bool InitWspPlugin();

}  // namespace zorv
