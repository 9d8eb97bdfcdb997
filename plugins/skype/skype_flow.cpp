// Naming a recognised connection: its phase while neither host has
// history, its service from the flow statistics once one has.
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/tls/tls_parent.h"
#include "skype_inspector.h"
#include "sub_inspectors.h"
#include "framework/module_ids.h"

namespace zorv {
namespace skype {

namespace {

constexpr uint8_t kFrameP2P = 0x0D;
constexpr uint8_t kFrameProbe = 0x02;

struct FlowStats {
  uint64_t size_this;
  uint64_t size_other;
  uint64_t rate_this;
  uint64_t rate_other;
};

bool Between(uint64_t v, uint64_t low, uint64_t high) { return v >= low && v <= high; }

bool OnSkypeOutPort(const Tuple& t) { return t.sport == kSkypeOutPort || t.dport == kSkypeOutPort; }

// The address of the packet's direction, and the other one.
const IpAddr& ThisAddress(const Tuple& t, uint8_t direction) { return direction == 0 ? t.src : t.dst; }
const IpAddr& OtherAddress(const Tuple& t, uint8_t direction) { return direction == 0 ? t.dst : t.src; }

}  // namespace

bool SkypeInspector::IsSkypeId(int32_t id) const {
  if (id == 0) return false;
  for (int n = 0; n < kNameCount; ++n)
    if (Id(static_cast<Name>(n)) == id) return true;
  return false;
}

void SkypeInspector::RemoveSkypeEntries(AppStack& stack, int32_t also) {
  for (auto it = stack.begin(); it != stack.end();) {
    if (IsSkypeId(*it) || (also != 0 && *it == also))
      it = stack.erase(it);
    else
      ++it;
  }
}

void SkypeInspector::SetSubtype(AppStack& stack, int32_t sub) {
  if (stack.Top() == sub && stack.Current() == Id(kSkype) && stack.Contains(Id(kSkype))) return;
  RemoveSkypeEntries(stack);
  stack.Push(Id(kSkype), true);
  stack.Push(sub, false);
}

uint32_t SkypeInspector::KeepWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (!parent) return kDone;
  const InspectorCallback again = InspectorCallback::Bind<&SkypeInspector::AnalyzeFlow>(this);
  const uint8_t direction = conn->GetDirection() & 1;
  // Under the TLS parser the connection's records are followed through its
  // per-connection callbacks, each of which runs once.
  if (parent->GetInterface(kIfaceTlsParent)) {
    auto* tls = static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi));
    if (!tls) return kDone;
    tls->AddEventCallback(conn, direction, again, Inspector::DataAfterSync, false);
    tls->AddEventCallback(conn, direction ^ 1, again, Inspector::DataAfterSync, false);
    return kKeep;
  }
  parent->RegisterCallback(conn, direction, again, Inspector::Data);
  parent->RegisterCallback(conn, direction ^ 1, again, Inspector::Data);
  return kKeep;
}

uint32_t SkypeInspector::AnalyzeFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t direction = conn->GetDirection() & 1;
  const uint8_t frame = FrameType(*conn);
  const IpAddr here = ThisAddress(tuple, direction);
  const IpAddr there = OtherAddress(tuple, direction);
  if (frame == kFrameP2P) {
    const uint64_t kb = (conn->buffers[0].End() + conn->buffers[1].End()) / 1024;
    if (kb > kAuthenticationCutoffKb) {
      ZORV_LOG_INFO(ZORV_PLACE("skype::SkypeInspector::AnalyzeFlow"), "Giving up on authentication for conn %u after %ukB",
                    static_cast<unsigned>(conn->GetKey()), static_cast<unsigned>(kb));
      MarkHost(here);
      MarkHost(there);
    }
  }
  if (HasHistory(here) || HasHistory(there)) {
    SetSubtype(conn->app_stack, Id(kP2P));
    return AnalyzeService(parent, packet, tuple, conn);
  }
  int32_t phase = Id(kProbe);
  if (OnSkypeOutPort(tuple))
    phase = Id(kOut);
  else if (conn->GetIpProtocol() == kTransportTcp)
    phase = Id(kAuth);
  else if (frame == kFrameP2P)
    phase = Id(kP2P);
  SetSubtype(conn->app_stack, phase);
  return KeepWatching(parent, conn);
}

uint32_t SkypeInspector::AnalyzeService(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t direction = conn->GetDirection() & 1;
  const FlowBuffer& mine = conn->buffers[direction];
  const FlowBuffer& theirs = conn->buffers[direction ^ 1];
  const FlowStats s{mine.AvgPayloadSize(), theirs.AvgPayloadSize(), mine.AvgPktsPerSecond(), theirs.AvgPktsPerSecond()};
  AppStack& stack = conn->app_stack;
  const uint8_t frame = FrameType(*conn);
  const bool tcp = conn->GetIpProtocol() == kTransportTcp;
  if (!ApplyUserBinding(tuple, conn)) {
    if (OnSkypeOutPort(tuple)) {
      SetSubtype(stack, Id(kOut));
    } else if (tcp || frame == kFrameP2P) {
      const bool file = (s.size_this > 500 && Between(s.size_other, 26, 29)) ||
                        (s.size_other > 500 && Between(s.size_this, 26, 29));
      const bool video = (s.size_this > 175 && s.size_other > 50) || (s.size_this > 50 && s.size_other > 175);
      bool settled = false;
      if (file) {
        SetSubtype(stack, Id(kFileTransfer));
        settled = true;
      } else if (video && s.rate_this > 30 && s.rate_other > 30) {
        SetSubtype(stack, Id(kVideo));
        settled = true;
      } else if (video || s.size_this > 50) {
        const bool voice = Between(s.size_this, 51, 149) && Between(s.size_other, 51, 149) &&
                           Between(s.rate_this, 31, 74) && Between(s.rate_other, 31, 74);
        if (voice) {
          settled = true;
          const bool stays_video = stack.Top() == Id(kVideo) && s.size_this >= 80;
          if (stack.Top() != Id(kVoice) && !stays_video) SetSubtype(stack, Id(kVoice));
        }
      }
      if (!settled && !tcp) {
        const int32_t top = stack.Top();
        if (top != Id(kVoice) && top != Id(kVideo) && top != Id(kP2P)) SetSubtype(stack, Id(kP2P));
      }
    } else if (frame == kFrameProbe && stack.Top() != Id(kProbe)) {
      SetSubtype(stack, Id(kProbe));
    }
  }
  if (parent && (conn->flags & ConnFlags::Subclassify) && settings_->monitor_service != 0) {
    const InspectorCallback again = InspectorCallback::Bind<&SkypeInspector::AnalyzeService>(this);
    parent->RegisterCallback(conn, direction, again, Inspector::Data);
    parent->RegisterCallback(conn, direction ^ 1, again, Inspector::Data);
    return kKeepSubclass;
  }
  return kDone;
}

bool SkypeInspector::ApplyUserBinding(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  PublishTouchHost(tuple.src);
  PublishTouchHost(tuple.dst);
  const uint64_t t = now();
  lyx::intrusive_ptr<UserEntry> user = history_.FindOrInsert(tuple.src, t);
  if (!user || user->protocol_id == 0) user = history_.FindOrInsert(tuple.dst, t);
  if (!user || user->protocol_id == 0) return false;
  AppStack& stack = conn->app_stack;
  if (stack.Top() != user->protocol_id || stack.Current() != user->protocol_id) {
    RemoveSkypeEntries(stack, user->protocol_id);
    stack.Push(user->protocol_id, true);
  }
  return true;
}

}  // namespace skype
}  // namespace zorv
