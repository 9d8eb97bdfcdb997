#include "frame_classifier.h"

#include "capture_order.h"
#include "engine_internal.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"

namespace zorv {
namespace {

thread_local WorkerState* t_worker = nullptr;

void ObservePacket(void* context, int32_t, const PktInfo& packet, Conn* conn, uint32_t, uint32_t depth) {
  auto* w = static_cast<WorkerState*>(context);
  Classification* c = Classification::Instance();
  // An inner packet counts its own bytes; the outer one the frame's.
  uint32_t bytes = depth == 0 ? w->wire : packet.end;
  w->report.Observe(w->frame, conn, c ? c->conn() : nullptr, bytes);
}

void SinkAttribute(void*, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
  if (t_worker) t_worker->report.Attribute(Conn::l_active_conn, name, value, length);
}

void NoteConnEnd(Conn* conn, uint64_t end_ms, bool idle) {
  if (t_worker && conn) t_worker->report.Ended(conn->GetKey(), end_ms, idle, t_worker->frame);
}

}  // namespace

void StartStreaming(WorkerState& w, std::shared_ptr<StreamQueue> queue) {
  w.report.StartStreaming(std::move(queue));
  // Every module that keeps connections of its own, in module order.
  w.sweeps.clear();
  for (uint32_t module = kFirstModule; module <= kLastModule; ++module)
    if (auto* sweep = InterfaceBroker::Get<IConnSweep>(module, kIfaceConnSweep)) w.sweeps.push_back(sweep);
  Conn::l_end_observer = &NoteConnEnd;
}

void StreamTick(WorkerState& w, uint64_t usec, uint64_t frames) {
  SetThreadClock(usec);
  if (frames > 0) {
    EnterCaptureFrame(frames - 1);
    w.frame = frames - 1;  // what the tick ends falls after that frame's ends
  }
  for (IConnSweep* sweep : w.sweeps) sweep->SweepIdle();
  DeliverPendingEvents();
  DeliverConfigurationChanges();
  w.report.FinishEnded();
  // Past every frame read so far: a record a later frame ends falls after it.
  w.report.SetWatermark(StreamMark{usec / 1000, frames});
}

bool PrepareWorker(WorkerState& w, const std::vector<std::string>& attributes, bool decap,
                   std::vector<std::string>& unknown) {
  t_worker = &w;
  SetAttributeSink(&SinkAttribute, nullptr);
  uint32_t policy = Conn::kDefaultPolicy;
  if (!decap) policy &= ~uint32_t{ConnFlags::Decapsulate};
  bool ok = true;
  for (auto& pattern : attributes) {
    if (!SubscribeAttribute(pattern.c_str())) {
      unknown.push_back(pattern);
      ok = false;
    }
  }
  if (!attributes.empty()) policy |= ConnFlags::Metadata;
  Conn::l_default_policy = policy;
  return ok;
}

void ClassifyFrame(WorkerState& w, LinkKind kind, const uint8_t* data, uint32_t captured, uint32_t wire,
                   uint64_t index, uint64_t usec) {
  Classification* c = Classification::Instance();
  if (!c || kind == LinkKind::kUnsupported) return;
  SetThreadClock(usec);
  EnterCaptureFrame(index);
  w.frame = index;
  w.wire = wire;
  c->ClassifyPacket(static_cast<int32_t>(kind), data, captured, &ObservePacket, &w);
  w.report.FinishEnded();
  // What this packet posted or changed reaches this thread's next packet,
  // wherever a batch of frames ends.
  DeliverPendingEvents();
  DeliverConfigurationChanges();
}

}  // namespace zorv
