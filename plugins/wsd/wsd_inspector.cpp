#include "wsd_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kXmlDeclaration[] = "<?xml";
constexpr uint64_t kXmlDeclarationLength = 5;
constexpr uint64_t kSchemaRootLength = 27;

}  // namespace

const char kWsdSchemaRoot[] = "http://schemas.xmlsoap.org/";
static_assert(sizeof(kWsdSchemaRoot) - 1 == kSchemaRootLength, "the schema root is 27 bytes");

const WsdNamespace kWsdNamespaces[] = {
    {"ws/2004/08/addressing", 21}, {"ws/2005/04/discovery", 20}, {"ws/2006/02/devprof", 18},
    {"ws/2004/08/eventing", 19},   {"ws/2004/09/mex", 14},       {"ws/2004/09/transfer", 19},
    {nullptr, 0},
};

uint32_t WsdInspector::PushSoapWsdapi(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.Push(protocol_id(kSoap), true);
  conn->app_stack.Push(protocol_id(kWsdapi), true);
  return kDone;
}

uint32_t WsdInspector::PushSoap(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kSoap), true);
  return kDone;
}

uint32_t WsdInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->buffers[conn->GetDirection() & 1];
  const uint64_t start = b.read_position;
  const uint64_t end = b.End();
  if (end < start + kXmlDeclarationLength || b.Compare(start, kXmlDeclaration, kXmlDeclarationLength) != 0)
    return kNoMatch;
  const uint64_t root = b.Find(start + kXmlDeclarationLength, kWsdSchemaRoot, kSchemaRootLength, end);
  if (root >= end) return kNoMatch;
  conn->app_stack.PushUnlessTop(protocol_id(kSoap));
  const uint64_t p = root + kSchemaRootLength;
  if (p >= end) return kNoMatch;
  for (const WsdNamespace* ns = kWsdNamespaces; ns->text; ++ns) {
    if (end - p >= ns->length && b.Compare(p, ns->text, ns->length) == 0) {
      conn->app_stack.PushUnlessTop(protocol_id(kWsdscvry));
      return kDone;
    }
  }
  return kNoMatch;
}

}  // namespace zorv
