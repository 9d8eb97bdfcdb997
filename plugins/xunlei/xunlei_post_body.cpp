#include "xunlei_post_body.h"

#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "xunlei_inspector.h"
#include "xunlei_message.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"

namespace zorv::xunlei {

PostBody::PostBody(XunleiInspector* owner, uint64_t declared_length)
    : owner_(owner), declared_length_(declared_length) {}

PostBody::~PostBody() = default;

uint32_t PostBody::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString body;
  bool more = false;
  if (!owner_ || !web || !conn || conn->GetDirection() != 0 || !web->GetBody(conn, body, more) || !body.buffer)
    return kNoMatch;
  if (body.length == 0 && more) {
    // The headers came alone: the body starts with the next data.
    parent->AddCallback(conn, 0, InspectorCallback(this), Inspector::Data);
    return kMoreData;
  }
  const FlowBuffer& b = *body.buffer;
  if (body.length < kHeaderLength || b.End() < body.start || b.End() - body.start < kHeaderLength) return kNoMatch;
  if (declared_length_ != uint64_t{b.GetUInt32LE(body.start + 8)} + kHeaderLength) return kNoMatch;
  return owner_->Classify(conn, b, body.start, tuple.src);
}

}  // namespace zorv::xunlei
