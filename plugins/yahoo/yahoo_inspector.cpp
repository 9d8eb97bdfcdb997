#include "yahoo_inspector.h"

#include "yahoo_json.h"
#include "yahoo_ymsg.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

bool WantsMore(const Conn& conn) { return (conn.flags & (ConnFlags::Subclassify | ConnFlags::Follow)) != 0; }

uint32_t PolicyResult(const Conn& conn) {
  uint32_t r = 0;
  if (conn.flags & ConnFlags::Subclassify) r |= kKeepSubclass;
  if (conn.flags & ConnFlags::Follow) r |= kKeepFollow;
  return r ? r : kDone;
}

void TrimAfter(AppStack& stack, int32_t id) {
  auto it = stack.find(id);
  if (it == stack.end()) return;
  ++it;
  if (it != stack.end()) stack.erase_from(it);
}

void PushYmsgOnce(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  if (conn) conn->app_stack.PushUnlessTop(id);
}

uint32_t YahooInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t YahooInspector::InspectYmsgStart(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || protocol_id(kYmsg) == 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t end = b.End();
  const uint32_t opposite = (conn->GetDirection() & 1) ^ 1;
  if (start < end && end - start >= 4 && b.Compare(start, "YMSG", 4) == 0) {
    conn->app_stack.Push(protocol_id(kYmsg), true);
    if (parent && WantsMore(*conn))
      parent->RegisterCallback(conn, opposite, InspectorCallback::Bind<&YahooInspector::InspectBinary>(this),
                               Inspector::Data);
    return InspectBinary(parent, packet, tuple, conn);
  }
  const uint64_t window = end - start > kXmlWindow ? start + kXmlWindow : end;
  const uint64_t hit = start < end ? b.Find(start, "<Ymsg ", 6, window) : end;
  if (hit >= window || end - hit < 6) return kNoMatch;
  conn->app_stack.Push(protocol_id(kYmsg), true);
  if (parent && WantsMore(*conn))
    parent->RegisterCallback(conn, opposite, InspectorCallback::Bind<&YahooInspector::InspectXml>(this),
                             Inspector::Data);
  return InspectXml(parent, packet, tuple, conn);
}

uint32_t YahooInspector::InspectBinary(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return InspectMessages(parent, conn, false);
}

uint32_t YahooInspector::InspectXml(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return InspectMessages(parent, conn, true);
}

void YahooInspector::Deliver(const YmsgHeader& header, FlowBuffer& b, uint64_t from, uint64_t to, uint8_t first,
                             uint8_t second, lyx::intrusive_ptr<Conn>& conn) {
  const lyx::list<IYahooService*>* services = FindServices(header.service);
  if (!services) return;
  YmsgPairs pairs;
  uint64_t p = from;
  if (!ParseYmsgPairs(b, &p, to, first, second, &pairs)) return;
  for (IYahooService* s : *services) s->HandleYmsg(header, pairs, conn);
}

uint32_t YahooInspector::InspectMessages(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool xml) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const bool more = WantsMore(*conn);
  TrimAfter(conn->app_stack, protocol_id(kYmsg));
  uint64_t pos = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t end = b.End();
  while (pos < end) {
    YmsgHeader header;
    const uint64_t message = pos;
    if (!xml) {
      if (!ParseBinaryHeader(b, &pos, &header)) break;
      if (header.length > end - pos) {
        if (end - b.Begin() < kMaxBuffered && more) {
          b.read_position = message;
          b.Sync();
        }
        break;
      }
      Deliver(header, b, pos, pos + header.length, kBinarySeparator[0], kBinarySeparator[1], conn);
      pos += header.length;
    } else {
      uint64_t element_end = end;
      if (!ParseXmlHeader(b, &pos, &header, &element_end)) break;
      if (element_end >= end) {
        if (end - b.Begin() < kMaxBuffered && more) {
          b.read_position = message;
          b.Sync();
        }
        break;
      }
      Deliver(header, b, pos, element_end, kXmlSeparator[0], kXmlSeparator[1], conn);
      const uint64_t nul = b.Find(element_end, static_cast<uint8_t>(0), end);
      pos = nul < end ? nul + 1 : end;
    }
  }
  if (!more) return kDone;
  if (parent) {
    const InspectorCallback again = xml ? InspectorCallback::Bind<&YahooInspector::InspectXml>(this)
                                        : InspectorCallback::Bind<&YahooInspector::InspectBinary>(this);
    parent->RegisterCallback(conn, conn->GetDirection() & 1, again, Inspector::Data);
  }
  return PolicyResult(*conn);
}

uint32_t YahooInspector::InspectWebRequest(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  TrimAfter(conn->app_stack, protocol_id(kYmsg));
  PushYmsgOnce(conn, protocol_id(kYmsg));
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web) return kDone;
  FlowString uri;
  PathComponents path;
  if (web->GetUri(uri) && SplitPath(uri, &path) && path.size() >= 2) {
    IYahooService* service = FindWebName(path[1]);
    QueryPairs query;
    if (service && ParseQuery(uri, &query)) service->HandleWebRequest(parent, conn, path, query);
  }
  if (!WantsMore(*conn)) return kDone;
  parent->RegisterCallback(conn, conn->GetDirection() & 1,
                           InspectorCallback::Bind<&YahooInspector::InspectWebRequest>(this), Inspector::Connection);
  return PolicyResult(*conn);
}

void YahooInspector::PushWithSub(lyx::intrusive_ptr<Conn>& conn, int32_t id, int32_t sub) {
  if (!conn) return;
  AppStack& s = conn->app_stack;
  if (s.Top() == sub) return;
  if (s.Top() != id) s.Push(id, true);
  s.Push(sub, false);
}

uint32_t YahooInspector::PushYahoo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushYmsgOnce(conn, protocol_id(kYahoo));
  return kDone;
}

uint32_t YahooInspector::PushYahooVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushWithSub(conn, protocol_id(kYahoo), protocol_id(kYahooVideo));
  return kDone;
}

uint32_t YahooInspector::PushSlurp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushWithSub(conn, protocol_id(kYahoo), protocol_id(kSlurp));
  return kDone;
}

uint32_t YahooInspector::PushYmsg(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushWithSub(conn, protocol_id(kYahoo), protocol_id(kYmsg));
  return kDone;
}

}  // namespace zorv
