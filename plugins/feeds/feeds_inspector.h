// Names RSS and Atom feeds: responses that declare an XML content type and
// whose body (plain, or gzip or deflate compressed) opens with an XML
// declaration followed closely by an "<rss " or "<feed " element.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class FlowBuffer;

class FeedsInspector : public Inspector, public PluginImpl<FeedsInspector> {
 public:
  // How far after the declaration's '>' the root element may start.
  static constexpr uint64_t kRootWindow = 10;

  // Adds the two Content-Type rules to the HTTP store, when it is published.
  void Initialize();
  // Removes them.
  void ExitThread();

  // The feed check, run by the Content-Type rules: 1 while the response
  // body has not arrived (or on a request), 0x80 with RSS or ATOM pushed,
  // 0x40 for anything else.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    return CheckFeed(parent, packet, tuple, conn);
  }
  uint32_t CheckFeed(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The feed type of the XML document at `offset`: the RSS or ATOM id, or
  // 0 when it is not a feed.
  int32_t Examine(const FlowBuffer& buffer, uint64_t offset) const;

  int32_t rss_id() const { return rss_id_; }
  int32_t atom_id() const { return atom_id_; }

 private:
  int32_t rss_id_ = 0;
  int32_t atom_id_ = 0;
};

bool InitFeedsPlugin();

}  // namespace zorv
