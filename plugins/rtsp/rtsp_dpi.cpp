#include "rtsp_dpi.h"

#include "rtsp_inspector.h"
#include "zorv/conn.h"
#include "zorv/memtag_guard.h"
#include "framework/web/start_line.h"

namespace zorv {

namespace {

constexpr uint16_t kMemTag = 12;

// A Content-Length header whose value is no decimal number: the body
// cannot be framed, so the message is malformed.
bool HasUnreadableLength(const WebMessage& m) {
  FlowString v;
  if (!m.header.Find("Content-Length", v)) return false;
  uint64_t n = 0;
  return !v.buffer || !ParseFlowUInt64(*v.buffer, 10, v.start, v.start + v.length, &n, ~uint64_t{0});
}

// The Transport value of any length: it lies in the buffered message.
bool ReadTransport(const WebMessage& m, ClientPorts* out) {
  FlowString v;
  if (!m.header.Find("Transport", v) || v.length == 0 || !v.Buffered()) return false;
  const lyx::string text = v.ToString();
  if (text.size() != v.length) return false;
  return ParseTransport(text.c_str(), text.size(), out);
}

}  // namespace

RtspDpi::RtspDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes)
    : WebDpi(rules, methods, attributes) {}

RtspDpi::~RtspDpi() = default;

int32_t RtspDpi::GetProtocolId() { return RtspProtocolId(); }

uint32_t RtspDpi::OnHeaders(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn, WebMessage& m) {
  MemTagGuard tag(MemTagGuard::kSubTag, kMemTag);
  if (HasUnreadableLength(m)) return kAbandon;
  if (m.IsRequest() || !conn) return kContinue;
  ClientPorts ports;
  if (ReadTransport(m, &ports)) client_ports_[conn->GetDirection() & 1] = ports;
  return kContinue;
}

bool RtspDpi::HasBody(lyx::intrusive_ptr<Conn>&, WebMessage& m) { return m.header.FindEntry("Content-Length"); }

uint32_t RtspDpi::CheckEnd(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, kMemTag);
  if (!conn) return kAbandon;
  ClientPorts& learnt = client_ports_[conn->GetDirection() & 1];
  if (learnt.transport != 0) {
    const ClientPorts ports = learnt;
    learnt = ClientPorts();
    // The response travels to the client: its destination is the client.
    if (RtspInspector* rtsp = ThreadInstance<RtspInspector>())
      rtsp->LearnMedia(*conn, ports.transport, tuple.dst, ports.first, ports.last);
  }
  if (conn->flags & ConnFlags::Follow) set_state_word(state_word() | kKeepFollow);
  return state_word() == kDone ? kAbandon : kContinue;
}

uint32_t RtspDpi::OnTransactionComplete(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  RtspInspector* rtsp = ThreadInstance<RtspInspector>();
  const uint32_t max = rtsp ? rtsp->maxpersist() : 0;
  if (conn && max != 0 && GetTransactionNumber(conn->GetDirection() & 1) >= max)
    set_state_word(state_word() & ~static_cast<uint32_t>(kKeep));
  return kContinue;
}

}  // namespace zorv
