// The declared shape of a plug-in: the main class T says what it names and
// installs as constant tables, and this base does the plumbing around them
// (docs/plugin-anatomy.md).  Each table is optional:
//
//   class TelnetInspector : public DeclaredPlugin<TelnetInspector> {
//    public:
//     static constexpr const char* kProtocols[] = {"TELNET", "TN3270"};
//     enum : uint32_t { kTelnet, kTn3270 };           // indexes into kProtocols
//     static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 23}, {kTransportTcp, 0}};
//     InspectFn Inspect;
//   };
//   ZORV_DECLARED_PLUGIN(zorv::TelnetInspector, "TELNET", "0")
//
// What T may declare, and what the base does with it:
//   kProtocols[]        registered once, when the plug-in initialises; their
//                       identifiers looked up at bind: protocol_id(index)
//   kPortRules[]        added to the ip plug-in's IP and port rule store at
//                       bind, in table order, removed from the store still
//                       published at the end.  Rows of PortRuleRow call
//                       Inspect, or the member `static constexpr auto
//                       kPortCallback = &T::Member`; rows of PortRule<T>
//                       name their member (PortCall<&T::OnTcp>, none for
//                       Inspect), priority and first-data test each
//   kFirstDataTest      `static constexpr FirstDataTest`: the test of the
//                       rows of kPortRules that call Inspect
//                       (docs/first-data-tests.md)
//   kServiceRules[]     a service rule table (framework/service_rule_table.h)
//                       added to the HTTP and TLS stores at bind, removed at
//                       the end; `static constexpr ServiceStoreId
//                       kThirdStore` names a third store
//   kEvents[]           replicated events the plug-in handles: each id is
//                       claimed when it initialises (a second plug-in that
//                       claims it is refused) and its handler installed on
//                       every worker thread, withdrawn at the end
//   kClaimedEvents[]    replicated event ids the plug-in handles through
//                       objects of its own (a hosted store, a referer
//                       learner): claimed when it initialises, nothing more
//   kModule, kModuleName  the broker module the plug-in publishes under,
//                       registered and claimed when it initialises
//   kInitThreadPlace, kSyncEventWarning  the place and text of the warning
//                       logged when a handler cannot be installed
// and the hooks, each optional, called after the base's own step:
//   static bool OnInitPlugin()   process-wide, after the names are registered
//   bool OnInitThread()          per worker thread, after the handlers
//   bool RegisterInterfaces()    publishing (called by the entry points)
//   void OnBind()                after ids, port rules and service rules
//   void OnUnbind()              before the base removes what it installed
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/log.h"
#include "framework/plugin.h"
#include "framework/rule_helpers.h"
#include "framework/service_rule_table.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/first_data_test.h"
#include "zorv/identifiers.h"
#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/inspector_callback.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"

namespace zorv {

// A replicated event the plug-in handles, and its member
// `void T::OnSomething(const void* payload, uint32_t size)` (or one that
// answers something, for its tests).
template <typename T>
struct EventRow {
  SyncEventId id;
  SyncHandler handler;
  // The warning when this handler cannot be installed; null: the
  // plug-in's kSyncEventWarning, or the framework's text.
  const char* warning = nullptr;
};

// The handler column's value for member M: the handler's context is the
// thread instance of the member's class; what M returns, if anything, is
// not looked at.
template <auto M>
inline constexpr SyncHandler EventCall = [](void* context, const void* payload, uint32_t size) {
  using Class = typename service_rules_detail::MemberOf<decltype(M)>::Class;
  (static_cast<Class*>(context)->*M)(payload, size);
};

// A port rule that calls Inspect, or the plug-in's `kPortCallback`, at the
// default priority.
struct PortRuleRow {
  uint8_t transport;  // kTransportTcp or kTransportUdp
  uint16_t port;      // 0: any port
};

// A port rule with its own member and priority: {kTransportUdp, 53,
// PortCall<&T::OnUdp>}; a row without a member calls Inspect.
// A row may name its first-data test (docs/first-data-tests.md); a row
// that calls Inspect and names none takes T::kFirstDataTest, when T
// declares one.
template <typename T>
struct PortRule {
  uint8_t transport;
  uint16_t port;  // 0: any port
  ServiceCallback<T> callback{};
  Priority priority = kPriorityDefault;
  const FirstDataTest* first_test = nullptr;
};

// The callback column's value for member M of its class.
template <auto M>
inline constexpr auto PortCall = ServiceCall<M>;

// The rows of a constant table (<iterator>'s std::size costs every
// plug-in a third of a second of compilation).
template <typename U, size_t N>
constexpr size_t CountOf(const U (&)[N]) {
  return N;
}

// The most protocol names one plug-in declares.
inline constexpr size_t kMaxDeclaredProtocols = 32;

template <typename T, typename Base = Inspector>
class DeclaredPlugin : public Base, public PluginImpl<T> {
 public:
  using Base::Base;

  // The plug-in's initialisation entry: names, module, event claims, then
  // T::OnInitPlugin.
  static bool InitPlugin() {
    if constexpr (requires { T::kProtocols; }) {
      static_assert(CountOf(T::kProtocols) <= kMaxDeclaredProtocols, "too many protocol names");
      for (const char* name : T::kProtocols)
        if (!RegisterProtocol(name)) return false;
    }
    if constexpr (requires { T::kModule; }) {
      if (!ClaimIdentifier(IdentifierKind::kModule, T::kModule)) return false;
      if constexpr (requires { T::kModuleName; })
        if (!InterfaceBroker::RegisterModule(T::kModule, T::kModuleName)) return false;
    }
    if constexpr (requires { T::kEvents; }) {
      for (const EventRow<T>& row : T::kEvents)
        if (!ClaimIdentifier(IdentifierKind::kSyncEvent, static_cast<uint32_t>(row.id))) return false;
    }
    if constexpr (requires { T::kClaimedEvents; }) {
      for (SyncEventId id : T::kClaimedEvents)
        if (!ClaimIdentifier(IdentifierKind::kSyncEvent, static_cast<uint32_t>(id))) return false;
    }
    if constexpr (requires { T::OnInitPlugin(); }) return T::OnInitPlugin();
    return true;
  }

  bool InitThread() {
    if constexpr (requires { T::kEvents; }) {
      for (const EventRow<T>& row : T::kEvents) {
        if (!RegisterSyncHandler(row.id, self(), row.handler)) {
          LogUnregisteredEvent(row.warning);
          return false;
        }
      }
    }
    if constexpr (requires(T& t) { t.OnInitThread(); }) return self()->OnInitThread();
    return true;
  }

  void Initialize() {
    if constexpr (requires { T::kProtocols; }) {
      for (size_t i = 0; i < CountOf(T::kProtocols); ++i) protocol_ids_[i] = GetProtocolId(T::kProtocols[i]);
    }
    if constexpr (requires { T::kPortRules; }) {
      port_store_ = PublishedIpPortRules();
      WalkPortRules(true);
    }
    if constexpr (requires { T::kServiceRules; }) {
      if constexpr (requires { T::kThirdStore; })
        service_stores_ = FetchServiceRuleStores(T::kThirdStore);
      else
        service_stores_ = FetchServiceRuleStores();
      AddServiceRules(self(), T::kServiceRules, service_stores_);
    }
    if constexpr (requires(T& t) { t.OnBind(); }) self()->OnBind();
  }

  void ExitThread() {
    if constexpr (requires(T& t) { t.OnUnbind(); }) self()->OnUnbind();
    if constexpr (requires { T::kServiceRules; }) {
      RemoveServiceRules(self(), T::kServiceRules, StillPublished(service_stores_));
      service_stores_ = {};
    }
    if constexpr (requires { T::kPortRules; }) {
      // The store may have ended before this instance: only the one still
      // published, and only when the bind found one.
      if (port_store_) port_store_ = PublishedIpPortRules();
      WalkPortRules(false);
      port_store_ = nullptr;
    }
    if constexpr (requires { T::kEvents; }) {
      for (const EventRow<T>& row : T::kEvents) ClearSyncHandler(row.id, self());
    }
  }

  // The identifier of kProtocols[index] on this thread (0 before the bind).
  int32_t protocol_id(size_t index = 0) const { return index < kMaxDeclaredProtocols ? protocol_ids_[index] : 0; }

  // A rule callback that names kProtocols[I]: pushed and made current
  // unless the list already ends with it; always kDone.  A table row names
  // it as ServiceCallOf<T, &T::template PushNamed<I>>.
  template <size_t I>
  uint32_t PushNamed(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    static_assert(I < kMaxDeclaredProtocols, "no such protocol name");
    if (conn) conn->app_stack.PushUnlessTop(protocol_id(I));
    return kDone;
  }

 protected:
  // Accept: the name is pushed and made current unless the list already
  // ends with it.
  uint32_t Accept(Conn& conn, size_t index = 0) {
    conn.app_stack.PushUnlessTop(protocol_id(index));
    return kDone;
  }
  // Refuse: the name, when current, gives way to the last entry's.
  uint32_t Refuse(Conn& conn, size_t index = 0) {
    conn.app_stack.ResetCurrent(protocol_id(index));
    return kNoMatch;
  }

 private:
  // The warning of a handler the thread's table could not take: T's own
  // place (`kInitThreadPlace`) and text (`kSyncEventWarning`) when it names
  // them.
  static void LogUnregisteredEvent(const char* row_warning) {
    const char* place = ZORV_PLACE("DeclaredPlugin::InitThread");
    const char* text = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
    if constexpr (requires { T::kInitThreadPlace; }) place = T::kInitThreadPlace;
    if constexpr (requires { T::kSyncEventWarning; }) text = T::kSyncEventWarning;
    if (row_warning) text = row_warning;
    ZORV_LOG_WARNING(place, "%s", text);
  }

  T* self() { return static_cast<T*>(this); }

  // What a row calls, and at which priority.
  InspectorCallback CallbackOf(const PortRuleRow&) {
    if constexpr (requires { T::kPortCallback; })
      return InspectorCallback::Bind<T::kPortCallback>(self());
    else
      return InspectorCallback(static_cast<Inspector*>(self()));
  }
  InspectorCallback CallbackOf(const PortRule<T>& row) {
    return row.callback.code ? service_rules_detail::CallbackOf(self(), row.callback)
                             : InspectorCallback(static_cast<Inspector*>(self()));
  }
  static Priority PriorityOf(const PortRuleRow&) { return kPriorityDefault; }
  static Priority PriorityOf(const PortRule<T>& row) { return row.priority; }
  // The plug-in's test for the rows that call Inspect, or none.
  static const FirstDataTest* InspectTest() {
    if constexpr (requires { T::kFirstDataTest; })
      return &T::kFirstDataTest;
    else
      return nullptr;
  }
  // What a row's connections' first data is tested with, or none.
  static const FirstDataTest* FirstTestOf(const PortRuleRow&) {
    if constexpr (requires { T::kPortCallback; })
      return nullptr;
    else
      return InspectTest();
  }
  static const FirstDataTest* FirstTestOf(const PortRule<T>& row) {
    if (row.first_test) return row.first_test;
    return row.callback.code ? nullptr : InspectTest();
  }

  void WalkPortRules(bool add) {
    if constexpr (requires { T::kPortRules; }) {
      if (!port_store_) return;
      for (const auto& row : T::kPortRules) {
        const InspectorCallback callback = CallbackOf(row);
        if (add)
          AddPortRule(port_store_, row.transport, callback, row.port, PriorityOf(row), FirstTestOf(row));
        else
          RemovePortRule(port_store_, row.transport, callback, row.port);
      }
    }
  }

  int32_t protocol_ids_[kMaxDeclaredProtocols] = {};
  IpPortRuleStore* port_store_ = nullptr;
  ServiceRuleStores service_stores_;
};

}  // namespace zorv

// The entry table of a plug-in in the declared shape.
#define ZORV_DECLARED_PLUGIN(MainClass, NameText, RevisionText) \
  ZORV_PLUGIN(MainClass, NameText, RevisionText, MainClass::InitPlugin)
