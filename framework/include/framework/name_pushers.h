// Rule callbacks that push one of a plug-in's own names by its index in
// kProtocols, for tables whose rows name several services:
//
//   class MakerInspector : public DeclaredPlugin<MakerInspector>, public NamePushers<MakerInspector> {
//     static constexpr const char* kProtocols[] = {"MAKER", "MAKERSTORE"};
//     enum : uint32_t { kMaker, kStore };
//     ...
//   };
//   {StoreHttp, "Host", "store.example.com", PushName<MakerInspector, MakerInspector::kStore>},
#pragma once

#include <cstdint>

#include "framework/service_rule_table.h"
#include "zorv/app_pusher.h"

namespace zorv {

template <typename T>
class NamePushers {
 public:
  // kProtocols[Index] pushed and made current unless it is the top
  // already; always kDone.
  template <uint32_t Index>
  uint32_t PushNameOf(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, static_cast<const T*>(this)->protocol_id(Index));
    return kDone;
  }
};

// The callback column's value for the push of kProtocols[Index].
template <typename T, uint32_t Index>
inline constexpr auto PushName = ServiceCallOf<T, &T::template PushNameOf<Index>>;

}  // namespace zorv
