// Names RSS and Atom feeds: responses that declare an XML content type and
// whose body (plain, or gzip or deflate compressed) opens with an XML
// declaration followed closely by an "<rss " or "<feed " element.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

class FeedsInspector : public DeclaredPlugin<FeedsInspector> {
 public:
  static constexpr const char* kProtocols[] = {"RSS", "ATOM"};
  enum : uint32_t { kRss, kAtom };

  // How far after the declaration's '>' the root element may start.
  static constexpr uint64_t kRootWindow = 10;

  // The feed check, run by the Content-Type rules: kMoreData while the
  // response body has not arrived (or on a request), kDone with RSS or ATOM
  // pushed, kNoMatch for anything else.
  InspectFn Inspect;
  InspectFn CheckFeed;

  // The two Content-Type rules of the HTTP store, when it is published.
  static constexpr ServiceRule<FeedsInspector> kServiceRules[] = {
      {StoreHttp, "Content-Type", "*/xml", ServiceCall<&FeedsInspector::Inspect>},
      {StoreHttp, "Content-Type", "text/xml*", ServiceCall<&FeedsInspector::Inspect>},
      ServiceRuleEnd<FeedsInspector>(),
  };

  // The feed type of the XML document at `offset`: the RSS or ATOM id, or
  // 0 when it is not a feed.
  int32_t Examine(const FlowBuffer& buffer, uint64_t offset) const;

  int32_t rss_id() const { return protocol_id(kRss); }
  int32_t atom_id() const { return protocol_id(kAtom); }
};

}  // namespace zorv
