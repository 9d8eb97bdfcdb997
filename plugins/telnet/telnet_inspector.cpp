#include "telnet_inspector.h"

#include "zorv/conn.h"
#include "framework/packet_view.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"

namespace zorv {

namespace {

constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kSe = 0xF0;
constexpr uint8_t kSb = 0xFA;
constexpr uint8_t kWill = 0xFB;
constexpr uint8_t kDo = 0xFD;
constexpr uint8_t kDont = 0xFE;
constexpr uint8_t kTerminalType = 0x18;
constexpr uint8_t kTn3270e = 0x28;
constexpr uint8_t kSubnegotiationEnd[] = {kIac, kSe};
constexpr char kIbm3270[] = "IBM-327";

bool IsCommand(uint8_t b) { return b >= kSe && b <= kDont; }

}  // namespace

uint32_t TelnetInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  lyx::intrusive_ptr<Conn> hold = conn;
  const PacketView p = ReadPacketView(*hold);
  bool negotiation = p.size > 0 && p.size % 3 == 0;
  bool tn3270e = false;
  bool termtype = false;
  for (uint64_t i = 0; negotiation && i < p.size; i += 3) {
    const uint8_t command = p.At(i + 1);
    const uint8_t option = p.At(i + 2);
    if (p.At(i) != kIac || !IsCommand(command)) {
      negotiation = false;
      break;
    }
    if (command == kDo && option == kTn3270e) tn3270e = true;
    if (command >= kSb && option == kTerminalType) termtype = true;
  }
  if (!negotiation) {
    hold->app_stack.ResetCurrent(telnet_id());
    return kNoMatch;
  }
  hold->app_stack.Push(telnet_id(), true);
  if (tn3270e) {
    hold->app_stack.Push(tn3270_id(), true);
    return kDone;
  }
  if (!termtype || !parent) return kDone;
  lyx::intrusive_ptr<TelnetDpi> watcher(new (kLocalPool) TelnetDpi(tn3270_id()));
  if (!watcher) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  const uint32_t d = hold->GetDirection() & 1;
  parent->RegisterCallback(hold, d, watcher.get(), Inspector::Data);
  parent->RegisterCallback(hold, d ^ 1, watcher.get(), Inspector::Data);
  return kKeep;
}

uint32_t TelnetDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  lyx::intrusive_ptr<Conn> hold = conn;
  const PacketView p = ReadPacketView(*hold);
  const FlowBuffer& b = *p.data;
  const uint64_t end = p.start + p.size;
  bool seen = false;
  for (uint64_t pos = p.start; pos + 2 < end;) {
    const uint8_t command = b.At(pos + 1);
    if (b.At(pos) != kIac || !IsCommand(command)) return kDone;
    const uint8_t option = b.At(pos + 2);
    if (command >= kWill) {
      if (option == kTerminalType) seen = true;
      pos += 3;
    } else if (command == kSb) {
      if (option == kTerminalType) {
        seen = true;
        if (b.Find(pos, kIbm3270, sizeof kIbm3270 - 1, end) != b.End()) {
          hold->app_stack.Push(tn3270_id_, true);
          return kDone;
        }
      }
      pos = b.Find(pos, kSubnegotiationEnd, sizeof kSubnegotiationEnd, end) + 2;
    } else {
      pos += 3;
    }
  }
  if (!seen || !parent || attempts_++ >= kMaxRenewals) return kDone;
  parent->RegisterCallback(hold, hold->GetDirection() & 1, this, Inspector::Data);
  return kKeep;
}

}  // namespace zorv
