// Shared by the web parser tests and the http plug-in's tests: a
// connection that feeds text pieces to a chain of one inspector, a child
// that records what the web parser shows it, and a sink for attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "framework/classify_conn.h"
#include "framework/web/web_dpi.h"

namespace zorv::testing {

inline std::string Text(const FlowString& f) {
  std::string s(f.length, '\0');
  if (f.length && !f.Copy(&s[0], 0, f.length)) return "<unbuffered>";
  return s;
}

// A connection whose chain is the one inspector given (without one, the
// chain the IP and port rule store builds); every piece sent is appended to
// its direction's stream.
struct Wire : ClassifyConn {
  explicit Wire(Inspector* first) : first_(first) {}
  void SetupInspection(Tuple& t, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain) override {
    if (!first_) return ClassifyConn::SetupInspection(t, conn, chain);
    chain.InsertByPriority(PrioritizedCallback(InspectorCallback(first_.get()), 30));
  }
  int32_t GetProtocolId() override { return parent_id; }

  // One piece from direction d (0 client); the state word.
  uint32_t Send(uint8_t d, const std::string& bytes) {
    direction = d;
    PktInfo p(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, nullptr);
    lyx::intrusive_ptr<Conn> c;
    return Classify(p, c);
  }

  int32_t parent_id = 0;

 private:
  lyx::intrusive_ptr<Inspector> first_;
};

// A child of a web parser: records, at every call, what the parser shows
// through IWebParent, and answers `answer`.
struct Probe : Inspector {
  struct Seen {
    uint8_t direction = 0;
    int32_t response = 0;
    uint32_t number = 0;
    std::string start;  // method and URI, or the status code; empty for a body piece
    std::string body;
    bool more = false;
  };
  explicit Probe(uint32_t a) : answer(a) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(19)) : nullptr;
    if (!web || !conn) return kNoMatch;
    Seen s;
    s.direction = conn->GetDirection();
    s.response = web->IsResponse(s.direction);
    s.number = web->GetTransactionNumber(s.direction);
    FlowString a, b;
    if (web->GetMethod(a) && web->GetUri(b)) s.start = Text(a) + " " + Text(b);
    if (web->GetStatusCode(a)) s.start = Text(a);
    if (web->GetHeader(header.c_str(), a)) s.start += " " + header + "=" + Text(a);
    if (web->GetBody(conn, a, s.more)) s.body = Text(a);
    seen.push_back(s);
    if (store_next) {
      store_next = false;
      parent->AddCallback(conn, conn->GetDirection(), InspectorCallback(this), Inspector::Connection);
    }
    return answer;
  }
  uint32_t answer;
  bool store_next = false;
  std::string header = "Host";
  std::vector<Seen> seen;
};

// Every attribute value dispatched on the thread while it lives.
struct AttributeLog {
  struct Value {
    std::string name;
    std::string value;
    int32_t more;
  };
  AttributeLog() { SetAttributeSink(&Record, this); }
  ~AttributeLog() { SetAttributeSink(nullptr, nullptr); }
  static void Record(void* self, void*, const char* name, const uint8_t* value, uint64_t length, int32_t more,
                     int32_t) {
    static_cast<AttributeLog*>(self)->values.push_back(
        Value{name, std::string(reinterpret_cast<const char*>(value), length), more});
  }
  std::vector<Value> Named(const std::string& name) const {
    std::vector<Value> out;
    for (const Value& v : values)
      if (v.name == name) out.push_back(v);
    return out;
  }
  std::vector<Value> values;
};

}  // namespace zorv::testing
