// The RTSP form of the web parser: a message has a body only when it
// carries Content-Length, the Transport header of a response names the
// client's media ports, which are learnt once the response has been handed
// on, and "rtsp.maxpersist" completed transactions end the keeping of the
// connection.
#pragma once

#include <cstdint>

#include "rtsp_transport.h"
#include "framework/web/web_dpi.h"

namespace zorv {

class RtspDpi : public WebDpi {
 public:
  RtspDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes);
  ~RtspDpi() override;

  uint32_t OnHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                     WebMessage& message) override;
  uint32_t OnTransactionComplete(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                 lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t CheckEnd(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  const char* GetName() const override { return "RTSP"; }
  // A "Content-Length" header (whole name, any case), whatever its value;
  // OnHeaders has already refused a value that does not read.
  bool HasBody(lyx::intrusive_ptr<Conn>& conn, WebMessage& message) override;
  uint16_t GetMemTag() const override { return 12; }
  int32_t GetProtocolId() override;

  // What a response of the direction learnt and CheckEnd has not used yet.
  const ClientPorts& client_ports(uint32_t direction) const { return client_ports_[direction & 1]; }

 private:
  ClientPorts client_ports_[2];
};

}  // namespace zorv
