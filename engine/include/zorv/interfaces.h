// The framework's interfaces without data.  Plug-ins publish them through
// the interface broker; the classes that implement them are the plug-ins'.
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"

namespace zorv {

// The engine's entry for a raw frame or packet (link types 0 Ethernet,
// 1 IPv4, 2 IPv6): makes `conn` refer to the implementation's own
// connection object and answers the result word of its own Inspect.
class IClassify {
 public:
  virtual uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) = 0;

 protected:
  ~IClassify() = default;
};

// Interface 12: rules from configuration.  Both operations answer an error
// code: 0 done, 2 no such rule, 12 not stored, 17 such a rule exists,
// 22 the text does not parse.
class ICustomClassify {
 public:
  enum Code : int { kOk = 0, kNoSuchRule = 2, kNotStored = 12, kExists = 17, kInvalid = 22 };

  // On success `handle` names what was installed, for the removal.
  virtual int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) = 0;
  virtual int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) = 0;

 protected:
  ~ICustomClassify() = default;
};

// Interface 1: prints the plug-in's counters with murb_diag_printf.
class IDiag {
 public:
  virtual ~IDiag() = default;
  virtual bool Dump() = 0;
};

// Interface 11: connections the engine opens and closes itself.
class IConnTrack {
 public:
  // Finds or creates the connection of the tuple and marks it tracked; the
  // caller owns one reference.  Null when it cannot (error code set).
  virtual Conn* Open(Tuple& tuple) = 0;
  // Looks the tuple up and sets the connection's direction; no reference.
  virtual Conn* Find(Tuple& tuple) = 0;
  // Ends a connection that Open gave.
  virtual void Close(Conn* conn) = 0;

 protected:
  ~IConnTrack() = default;
};

// What a child sees of its parent: sub-objects by interface identifier and
// the parent's one pending callback per direction.  The defaults keep no
// callback and name no protocol.
class IAdapt {
 public:
  // The sub-object for an interface identifier, or null.
  virtual void* GetInterface(uint32_t id) = 0;
  // Calls and clears the pending callback of the connection's direction.
  virtual uint32_t DispatchCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    (void)packet;
    (void)tuple;
    (void)conn;
    return kDone;
  }
  // Whether the connection's direction has a pending callback; `result` is
  // set to kDone when neither direction has one.
  virtual bool HasCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint32_t& result) {
    (void)packet;
    (void)tuple;
    (void)conn;
    result = kDone;
    return false;
  }
  // Stores the pending callback of a direction (event 0 clears it).
  virtual void AddCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                           uint32_t event) {
    (void)conn;
    (void)direction;
    (void)callback;
    (void)event;
  }
  // The parent's application protocol identifier.
  virtual int32_t GetProtocolId() { return 0; }

 protected:
  ~IAdapt() = default;
};

// The connection's interface.
class IConnHandle : public IAdapt {
 protected:
  ~IConnHandle() = default;
};

// Interface 61 of the transports (tcp, udp): ends the connections of the
// calling thread's table that are idle at its capture clock.  The host's
// streaming report calls it on every worker as the capture time advances.
inline constexpr uint32_t kIfaceConnSweep = 61;
class IConnSweep {
 public:
  virtual void SweepIdle() = 0;

 protected:
  ~IConnSweep() = default;
};

}  // namespace zorv
