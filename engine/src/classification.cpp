#include "zorv/classification.h"

#include "engine_internal.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

// One entry per engine instance on each thread, created on first use and
// destroyed when the worker releases its engine state.
thread_local Classification* t_classification[kMaxInstances] = {};

}  // namespace

Classification::Classification() : conn_(new (kLocalPool) Conn()) {}

Classification::~Classification() {
  queue_.clear();
  for (auto& o : owners_) o.reset();
  conn_.reset();
}

Classification* Classification::Instance() {
  uint32_t instance = Runtime::_InstanceId();
  if (instance >= kMaxInstances) return nullptr;
  Classification*& c = t_classification[instance];
  if (!c) {
    c = new Classification();
    if (!c->conn_) {  // the heap refused the connection
      delete c;
      c = nullptr;
      ThrowError(kErrorNoMemory);
    }
  }
  return c;
}

void ReleaseThreadClassification() {
  for (auto*& c : t_classification) {
    delete c;
    c = nullptr;
  }
}

bool Classification::Register(int32_t type, IClassify* classifier, Inspector* owner) {
  Classification* c = Instance();
  if (!c || type < 0 || type >= kTypeCount || !classifier) return false;
  if (c->classifiers_[type] && c->classifiers_[type] != classifier) return false;
  c->classifiers_[type] = classifier;
  c->owners_[type] = owner;
  return true;
}

bool Classification::Unregister(int32_t type, IClassify* classifier, Inspector* owner) {
  Classification* c = Instance();
  if (!c || type < 0 || type >= kTypeCount || c->classifiers_[type] != classifier) return false;
  (void)owner;
  c->classifiers_[type] = nullptr;
  c->owners_[type].reset();
  return true;
}

bool Classification::Reinject(int32_t type, const uint8_t* data, uint32_t length, Conn* conn) {
  Conn* active = Conn::l_active_conn;
  if (!active || !(active->flags & ConnFlags::Decapsulate)) return false;
  if ((type != kIpv4 && type != kIpv6) || !data || length == 0) return false;
  if (queued_in_packet_ >= kMaxInnerPackets) return false;
  ReinjectRecord record;
  record.type = type;
  record.packet = PktInfo(data, length, 0, conn);
  if (!queue_.push_back(record)) return false;
  ++queued_in_packet_;
  return true;
}

uint32_t Classification::RunOne(int32_t type, PktInfo& packet, Observer observe, void* context, uint32_t depth) {
  IClassify* classifier = type >= 0 && type < kTypeCount ? classifiers_[type] : nullptr;
  // The layers fill the classification connection's tuple and protocol
  // list for each packet; nothing of the previous packet may show through
  // (a frame too short for its first layer keeps an empty list).
  conn_->tuple = Tuple();
  conn_->app_stack.clear();
  conn_->app_stack.SetCurrent(0);
  lyx::intrusive_ptr<Conn> conn = conn_;
  uint32_t result = 0;
  if (classifier) result = classifier->Classify(packet, conn);
  if (observe) observe(context, type, packet, conn.get(), result, depth);
  Conn::l_active_conn = nullptr;
  return result;
}

uint32_t Classification::ClassifyPacket(int32_t type, const uint8_t* data, uint32_t length, Observer observe,
                                        void* context) {
  queued_in_packet_ = 0;
  PktInfo outer(data, length, 0, nullptr);
  uint32_t result = RunOne(type, outer, observe, context, 0);
  // Inner packets point into the outer packet (or into buffers a layer
  // rebuilt for it): they are classified before the outer packet's
  // buffers are released.
  uint32_t depth = 1;
  while (!queue_.empty()) {
    ReinjectRecord record = *queue_.begin();
    queue_.erase(queue_.begin());
    RunOne(record.type, record.packet, observe, context, depth++);
    record.packet.Release();
  }
  outer.Release();
  return result;
}

}  // namespace zorv
