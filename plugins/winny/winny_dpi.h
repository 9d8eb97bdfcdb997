// One TCP connection under Winny inspection: the opening-message test on
// every packet, and with aggressiveness 1 the traffic-shape test of its
// first 16 packets.
#pragma once

#include <cstdint>

#include "traffic_shape.h"
#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv::winny {

class WinnyInspector;

class WinnyDpi : public Inspector {
 public:
  // The score above which a segment's bytes count as random.
  static constexpr uint8_t kRandomScore = 92;

  explicit WinnyDpi(WinnyInspector* owner);
  ~WinnyDpi() override;

  // kDone with WINNY pushed, kNoMatch when the connection is not Winny,
  // kMoreData while the shape is undecided.
  InspectFn Inspect;

 private:
  uint32_t Recognise(Conn& conn, lyx::intrusive_ptr<Conn>& ref, const Tuple& tuple, bool learn);
  uint32_t InspectShape(ParentDpi* parent, PktInfo& packet, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  lyx::intrusive_ptr<WinnyInspector> owner_;
  TrafficShape* shape_ = nullptr;
};

}  // namespace zorv::winny
