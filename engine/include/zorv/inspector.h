// The base of every inspector: an object the engine, or a parent inspector,
// calls with one packet of one connection and that answers a result word.
#pragma once

#include <cstdint>

#include "zorv/lyx/refcnt.h"

namespace zorv {

class ParentDpi;
struct PktInfo;
struct Tuple;
class Conn;

// Result word of Inspect (flags combine with OR).
enum Result : uint32_t {
  kMoreData = 0x01,
  kKeep = 0x02,
  kKeepSubclass = 0x04,
  kKeepFollow = 0x08,
  kKeepAttributes = 0x10,
  kReinjected = 0x20,
  kNoMatch = 0x40,
  kDone = 0x80,
  kEndConnection = 0x100,
  kMalformed = 0x8000,
};

// The signature of Inspect and of every rule callback member, written
// once: `InspectFn Inspect;` declares a member of that shape.
using InspectFn = uint32_t(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

class Inspector : public lyx::refcnt, public dynamically_createable {
 public:
  enum Event { Stop = 0, Data = 1, DataAfterSync = 2, Connection = 3 };

  virtual InspectFn Inspect = 0;
  virtual void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) {
    (void)conn;
    (void)event;
  }
};

}  // namespace zorv
