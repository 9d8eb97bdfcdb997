// What the tcp plug-in offers other plug-ins: the maximum segment sizes of
// a connection (interface 22 of the delivering parent) and notification of
// connections that closed before any payload (kModuleTcp, kIfaceTcpEvents).
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"

namespace zorv {

// Asked of a child's parent with IAdapt::GetInterface(22).
class ITcpParent {
 public:
  // The MSS that direction's SYN announced; 1460 when it carried none.
  virtual uint16_t GetMss(uint8_t direction) = 0;

 protected:
  ~ITcpParent() = default;
};

// (kModuleTcp, kIfaceTcpEvents): callbacks run, in list order, with the connection as parent,
// when a connection closes before any payload was delivered; the walk goes
// on while a callback answers kNoMatch or kMoreData.
class IRegisterTcpEvent {
 public:
  // Links the callback first among priority 0 and drops other entries
  // with the same callback; false when no node can be had.
  virtual bool RegisterCallback(InspectorCallback callback) = 0;
  // Removes the first entry with the same callback.
  virtual void UnregisterCallback(InspectorCallback callback) = 0;

 protected:
  ~IRegisterTcpEvent() = default;
};

}  // namespace zorv
