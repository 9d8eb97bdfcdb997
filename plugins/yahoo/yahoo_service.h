// The messages of the YMSG messenger protocol as its services see them, the
// service interface, and the per-thread registry through which a parsed
// message, a messenger web request or a JSON push element finds the
// services that asked for it (by YMSG service number, request path name or
// JSON key).
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/inspector.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/vector.h"

namespace zorv {

class FlowBuffer;
class ParentDpi;

// The header of one YMSG message (binary: bytes 4-19; XML: the attributes
// of the <Ymsg> element, `length` then 0).
struct YmsgHeader {
  uint16_t version = 0;
  uint16_t vendorId = 0;
  uint16_t length = 0;
  uint16_t service = 0;
  uint32_t status = 0;
  uint32_t sessionId = 0;
};

// One key/value pair of a message payload; the value is a slice of the
// flow (empty when the value is empty).
struct YmsgPair {
  uint32_t key = 0;
  FlowString value;
};

using YmsgPairs = lyx::list<YmsgPair>;
using PathComponents = lyx::vector<FlowString>;

struct QueryPair {
  FlowString name;
  FlowString value;
};
using QueryPairs = lyx::list<QueryPair>;

class IYahooService : public lyx::refcnt {
 public:
  virtual ~IYahooService() = default;
  virtual bool InitThread() { return true; }
  // Looks up identifiers and registers in the thread's registry.
  virtual void Initialize() = 0;
  virtual void ExitThread() = 0;
  virtual void HandleYmsg(const YmsgHeader& header, const YmsgPairs& pairs, lyx::intrusive_ptr<Conn>& conn) = 0;
  virtual void HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const PathComponents& path,
                                const QueryPairs& query) = 0;
  // Reads one JSON value at *position (advancing it when it does).
  virtual void HandleJson(FlowBuffer& buffer, uint64_t* position, uint64_t end, lyx::intrusive_ptr<Conn>& conn,
                          const lyx::string& sessionKey, bool fromPushResponse) = 0;
};

// The three maps of the thread's services.  Names are looked up with a
// flow text, which matches a name it begins with ("messages" reaches
// "message"; "mess" reaches nothing); the first such name in the map's
// order is taken.
class YahooServiceRegistry {
 public:
  bool RegisterService(IYahooService* service, uint16_t number);
  void UnregisterService(IYahooService* service, uint16_t number);
  bool RegisterWebName(IYahooService* service, const char* name);
  void UnregisterWebName(IYahooService* service, const char* name);
  bool RegisterJsonKey(IYahooService* service, const char* name);
  void UnregisterJsonKey(IYahooService* service, const char* name);

  // The services of a YMSG service number, in registration order; null
  // when none listens to it.
  const lyx::list<IYahooService*>* FindServices(uint16_t number) const;
  IYahooService* FindWebName(const FlowString& name) const;
  IYahooService* FindJsonKey(const FlowString& name) const;

  bool Empty() const { return ymsgServices.empty() && webServices.empty() && jsonServices.empty(); }

 private:
  using NameMap = lyx::map<lyx::string, IYahooService*>;
  static bool RegisterName(NameMap& map, IYahooService* service, const char* name);
  static void UnregisterName(NameMap& map, IYahooService* service, const char* name);
  static IYahooService* FindName(const NameMap& map, const FlowString& name);

  lyx::map<uint16_t, lyx::list<IYahooService*>> ymsgServices;
  NameMap webServices;
  NameMap jsonServices;
};

// Whether the flow text begins with `text`.
bool TextBeginsWith(const FlowString& value, const char* text);

}  // namespace zorv
