// The callback column's value of a row that names one of the plug-in's own
// names by its index in kProtocols (DeclaredPlugin::PushNamed), for tables
// whose rows name several services:
//
//   class MakerInspector : public DeclaredPlugin<MakerInspector> {
//     static constexpr const char* kProtocols[] = {"MAKER", "MAKERSTORE"};
//     enum : uint32_t { kMaker, kStore };
//     ...
//   };
//   {StoreHttp, "Host", "store.example.com", PushName<MakerInspector, MakerInspector::kStore>},
#pragma once

#include <cstdint>

#include "framework/service_rule_table.h"

namespace zorv {

template <typename T, uint32_t Index>
inline constexpr auto PushName = ServiceCallOf<T, &T::template PushNamed<Index>>;

}  // namespace zorv
