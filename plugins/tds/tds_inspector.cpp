#include "tds_inspector.h"

#include "tds_dpi.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"

namespace zorv {

namespace tds {

const char* const kAttributeNames[kAttributeCount] = {
    "tds.sqlbatch.sqltext",
    "tds.rpcrequest.procname",
    "tds.rpcrequest.procid",
    "tds.result.envchange.database",
    "tds.result.envchange.language",
    "tds.result.errorinfo.message",
    "tds.result.errorinfo.server",
    "tds.result.loginack.tdsversion",
    "tds.result.loginack.progname",
    "tds.result.loginack.progversion",
    "tds.result.prelogin.version",
    "tds.result.prelogin.instopt",
    "tds.prelogin.version",
    "tds.prelogin.instopt",
};

namespace {

constexpr uint8_t kLoginType = 0x10;
constexpr uint8_t kPreloginType = 0x12;
constexpr uint8_t kEndOfMessage = 0x01;

// A header byte that is not buffered passes its test.
bool ZeroOrAbsent(const FlowBuffer& b, uint64_t at) { return at >= b.End() || b.At(at) == 0; }

bool HeaderTail(const FlowBuffer& b, uint64_t start) {
  const uint64_t packet_id = start + 6;
  return ZeroOrAbsent(b, start + 4) && ZeroOrAbsent(b, start + 5) &&
         (packet_id >= b.End() || b.At(packet_id) <= 1) && ZeroOrAbsent(b, start + 7);
}

}  // namespace

bool IsLogin(const FlowBuffer& b, uint64_t start) {
  if (start >= b.End() || b.End() - start < 8) return false;
  return b.At(start) == kLoginType && b.At(start + 1) == kEndOfMessage && HeaderTail(b, start);
}

bool IsPrelogin(const FlowBuffer& b, uint64_t start) {
  if (start >= b.End() || b.End() - start < 11) return false;
  if (b.At(start) != kPreloginType || b.At(start + 1) != kEndOfMessage) return false;
  if (b.GetUInt16(start + 2) != b.End() - start || !HeaderTail(b, start)) return false;
  // The first option is VERSION, its data right after a list of 4 or 5
  // options and the terminator.
  const uint8_t offset = b.At(start + 10);
  return b.At(start + 8) == 0 && b.At(start + 9) == 0 && (offset == 21 || offset == 26);
}

}  // namespace tds

bool TdsInspector::OnInitPlugin() {
  for (const char* name : tds::kAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  return true;
}

bool TdsInspector::AttributesWanted(const Conn& conn) const {
  return (conn.flags & ConnFlags::Metadata) && handles_.subscribed() > 0;
}

void TdsInspector::DispatchAttribute(uint32_t index, const FlowString& value, int32_t more) const {
  if (handles_[index] == 0) return;
  AttributeMgr::Dispatch(handles_[index], value, more, 0);
}

uint32_t TdsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const bool client = (conn->GetDirection() & 1) == 0;
  if (!client || (!tds::IsLogin(b, start) && !tds::IsPrelogin(b, start))) {
    conn->app_stack.ResetCurrent(MssqlId());
    return kNoMatch;
  }
  conn->app_stack.Push(TdsId(), true);
  conn->app_stack.Push(MssqlId(), true);
  if (!AttributesWanted(*conn)) return kDone;
  TdsDpi* fresh = new (kLocalPool) TdsDpi(this);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  lyx::intrusive_ptr<TdsDpi> dpi(fresh);
  if (parent) parent->RegisterCallback(conn, 1, static_cast<Inspector*>(fresh), Inspector::Data);
  b.read_position = start;
  return dpi->Inspect(parent, packet, tuple, conn);
}

}  // namespace zorv
