#include "ica_file_reader.h"

#include "citrix_inspector.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"

namespace zorv::citrix {

void IcaFileReader::WatchBody(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent) parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(this), Inspector::DataAfterSync);
}

uint32_t IcaFileReader::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!conn || !web || !owner_ || (conn->flags & ConnFlags::Metadata) == 0) return kDone;
  FlowString body;
  bool more = false;
  if (!web->GetBody(conn, body, more) || !body.buffer) return kDone;
  const uint64_t end = body.Offset(body.length);
  uint64_t at = body.start > scanned_to_ ? body.start : scanned_to_;
  while (at < end) {
    const uint8_t* bytes = nullptr;
    uint64_t span = 0;
    if (!body.buffer->GetSpan(at, &bytes, &span) || span == 0) break;
    if (span > end - at) span = end - at;
    for (uint64_t i = 0; i < span; ++i) {
      const IcaTitleScanner::Step step = scanner_.Feed(bytes[i]);
      if (step == IcaTitleScanner::Step::kAbandoned) return kKeepAttributes;
      if (step != IcaTitleScanner::Step::kTitle) continue;
      for (uint32_t t = 0; t < scanner_.title_count(); ++t)
        owner_->ReportTitle(client_, server_, scanner_.title(t), scanner_.title_length(t));
    }
    at += span;
  }
  scanned_to_ = at;
  if (more) WatchBody(parent, conn);
  return kKeepAttributes;
}

}  // namespace zorv::citrix
