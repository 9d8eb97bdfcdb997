#include "feeds_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/decompressor.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/lyx/buffer.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

bool StartsWith(const FlowString& value, const char* text, uint64_t n) {
  return value.length >= n && value.buffer && value.buffer->Compare(value.start, text, n) == 0;
}

// Inflates the `length` body bytes at `start` of `body` into `out` (a fresh
// stand-alone buffer).  The decompressor caps what one body may inflate to.
bool Inflate(const FlowBuffer& body, uint64_t start, uint64_t length, FlowBuffer& out) {
  auto* inflater = InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor);
  if (!inflater) return false;
  lyx::buffer<uint8_t> input;
  if (!input.resize(length) || !body.Copy(input.data(), start, length)) return false;
  lyx::buffer<char> inflated;
  uint64_t inflated_length = 0;
  if (!inflater->Inflate(input.data(), length, inflated, inflated_length)) return false;
  return out.Append(inflated.data(), inflated_length);
}

}  // namespace

uint32_t FeedsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return CheckFeed(parent, packet, tuple, conn);
}

int32_t FeedsInspector::Examine(const FlowBuffer& b, uint64_t o) const {
  if (b.Compare(o, "<?xml", 5) != 0) return 0;
  const uint64_t end = b.End();
  const uint64_t gt = b.Find(o, '>');
  if (gt >= end) return 0;
  const uint64_t limit = end - gt > kRootWindow ? gt + kRootWindow : end;
  if (b.Find(gt, "<rss ", 5, limit) < limit) return rss_id();
  if (b.Find(gt, "<feed ", 6, limit) < limit) return atom_id();
  return 0;
}

uint32_t FeedsInspector::CheckFeed(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // Nothing is kept with Sync while waiting: the web parser delivers the
  // body to this callback when it comes, and its head (which Sync would
  // free) is still the parser's to read.
  if (conn->GetDirection() == 0) return kMoreData;  // requests are not examined
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position;
  if (p >= b.End()) return kMoreData;  // the body has not arrived
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kNoMatch;
  int32_t id = 0;
  FlowString encoding;
  if (web->GetHeader("Content-Encoding", encoding)) {
    if (encoding.length == 0) return kNoMatch;
    if (!StartsWith(encoding, "gzip", 4) && !StartsWith(encoding, "deflate", 7)) return kNoMatch;
    FlowBuffer inflated;
    if (!Inflate(b, p, b.End() - p, inflated)) return kNoMatch;
    id = Examine(inflated, 0);
  } else {
    id = Examine(b, p);
  }
  if (id == 0) return kNoMatch;
  conn->app_stack.Push(id, true);
  return kDone;
}

}  // namespace zorv
