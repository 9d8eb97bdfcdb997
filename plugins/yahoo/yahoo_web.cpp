#include "yahoo_inspector.h"
#include "yahoo_json.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/decompressor.h"
#include "zorv/flow_buffer.h"
#include "zorv/lyx/buffer.h"
#include "zorv/parent_dpi.h"
#include "framework/web/start_line.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// Inflates `body` (gzip, zlib or raw deflate) into the stand-alone buffer
// `out`; the decompressor refuses bodies that would inflate past its cap.
bool InflateBody(const FlowString& body, FlowBuffer& out) {
  auto* inflater = InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor);
  if (!inflater || !body.Buffered() || body.length == 0) return false;
  lyx::buffer<uint8_t> input;
  if (!input.resize(body.length) || !body.Copy(input.data(), 0, body.length)) return false;
  lyx::buffer<char> inflated;
  uint64_t length = 0;
  if (!inflater->Inflate(input.data(), body.length, inflated, length)) return false;
  return out.Append(inflated.data(), length);
}

}  // namespace

bool SplitPath(const FlowString& uri, PathComponents* components) {
  if (uri.length == 0 || uri.At(0) != '/') return false;
  const uint64_t path_end = uri.Find(0, static_cast<uint8_t>('?'));
  uint64_t p = 1;
  while (p < path_end) {
    // Components end at '/' or at the end of the path: the query is no
    // part of the last one.
    uint64_t slash = uri.Find(p, static_cast<uint8_t>('/'), path_end);
    if (slash > path_end) slash = path_end;
    if (!components->push_back(uri.Sub(p, slash - p))) return false;
    p = slash + 1;
  }
  return true;
}

bool ParseQuery(const FlowString& uri, QueryPairs* pairs) {
  const uint64_t q = uri.Find(0, static_cast<uint8_t>('?'));
  if (q >= uri.length) return true;
  uint64_t p = q + 1;
  while (p < uri.length) {
    // The name runs to the next '=' (an '&' before it is part of the name),
    // the value from there to the next '&'.
    const uint64_t eq = uri.Find(p, static_cast<uint8_t>('='));
    if (eq >= uri.length) return false;
    const uint64_t amp = uri.Find(eq + 1, static_cast<uint8_t>('&'));
    QueryPair pair;
    pair.name = uri.Sub(p, eq - p);
    pair.value = uri.Sub(eq + 1, amp - eq - 1);
    if (!pairs->push_back(pair)) return false;
    p = amp + 1;
  }
  return true;
}

uint64_t SkipWhiteSpace(const FlowBuffer& b, uint64_t pos, uint64_t end) {
  while (pos < end && IsWhite(b.At(pos))) ++pos;
  return pos;
}

bool ReadJsonName(const FlowBuffer& b, uint64_t* pos, uint64_t end, FlowString* name) {
  uint64_t p = *pos;
  if (p >= end || b.At(p) != '"') return false;
  const uint64_t close = b.Find(p + 1, static_cast<uint8_t>('"'), end);
  if (close >= end || close == p + 1) return false;
  *name = FlowString(const_cast<FlowBuffer*>(&b), p + 1, close - p - 1);
  *pos = close + 1;
  return true;
}

bool ReadJsonValue(const FlowBuffer& b, uint64_t* pos, uint64_t end, FlowString* value) {
  uint64_t p = SkipWhiteSpace(b, *pos, end);
  FlowBuffer* fb = const_cast<FlowBuffer*>(&b);
  if (p < end && b.At(p) == '"') {
    uint64_t q = p + 1;
    while (q < end && !(b.At(q) == '"' && !(q > p + 1 && b.At(q - 1) == '\\'))) ++q;
    if (q >= end) return false;
    *value = FlowString(fb, p + 1, q - p - 1);
    *pos = q + 1;
    return true;
  }
  uint64_t q = p;
  while (q < end) {
    const uint8_t c = b.At(q);
    if (IsWhite(c) || c == ':' || c == ',' || c == '}') break;
    ++q;
  }
  *value = FlowString(fb, p, q - p);
  *pos = q;
  return true;
}

bool ReadJsonObject(const FlowBuffer& b, uint64_t* pos, uint64_t end, JsonMembers* members) {
  uint64_t p = SkipWhiteSpace(b, *pos, end);
  if (p >= end || b.At(p) != '{') return false;
  ++p;
  if (p >= end) {
    *pos = p;
    return true;
  }
  for (;;) {
    p = SkipWhiteSpace(b, p, end);
    JsonMember m;
    if (!ReadJsonName(b, &p, end, &m.name)) return false;
    p = SkipWhiteSpace(b, p, end);
    if (p >= end || b.At(p) != ':') return false;
    ++p;
    if (!ReadJsonValue(b, &p, end, &m.value)) return false;
    if (!members->push_back(m)) return false;
    p = SkipWhiteSpace(b, p, end);
    if (p >= end) return false;
    const uint8_t c = b.At(p++);
    if (c == '}') break;
    if (c != ',') return false;
    if (p >= end) break;
  }
  *pos = p;
  return true;
}

namespace {

void EncodeByte(lyx::string* out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
      c == '_' || c == '~') {
    out->push_back(static_cast<char>(c));
  } else if (c == ' ') {
    out->push_back('+');
  } else {
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 15]);
  }
}

// The escape character after a backslash, or 0 for none of the short ones.
char ShortEscape(char e) {
  switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '"': case '\\': case '/': return e;
    default: return 0;
  }
}

}  // namespace

lyx::string EncodeToken(const FlowString& value) {
  const lyx::string raw = value.ToString();
  const uint64_t n = raw.size();
  lyx::string encoded;
  for (uint64_t i = 0; i < n; ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < n) {
      if (const char e = ShortEscape(raw[i + 1])) {
        EncodeByte(&encoded, static_cast<unsigned char>(e));
        ++i;
        continue;
      }
      // \uXXXX: the four digits become two percent escapes (a leading
      // "00" pair is dropped).  Only a whole escape inside the value is
      // decoded; a short one is copied as it stands.
      bool whole = raw[i + 1] == 'u' && n - i >= 6;
      for (uint64_t k = 2; whole && k < 6; ++k) whole = HexValue(raw[i + k]) >= 0;
      if (whole) {
        if (!(raw[i + 2] == '0' && raw[i + 3] == '0')) {
          encoded.push_back('%');
          encoded.push_back(raw[i + 2]);
          encoded.push_back(raw[i + 3]);
        }
        encoded.push_back('%');
        encoded.push_back(raw[i + 4]);
        encoded.push_back(raw[i + 5]);
        i += 5;
        continue;
      }
    }
    EncodeByte(&encoded, static_cast<unsigned char>(c));
  }
  return encoded;
}

uint32_t YahooMobileDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (service) {
    FlowBuffer& b = conn->DirectionBuffer();
    uint64_t pos = b.read_position < b.Begin() ? b.Begin() : b.read_position;
    service->HandleJson(b, &pos, b.End(), conn, sessionKey, false);
  }
  return PolicyResult(*conn);
}

uint32_t YahooMobileDpi::OnResponseHeaders(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kDone;
  FlowString status;
  FlowString type;
  uint32_t code = 0;
  if (web->GetStatusCode(status) && status.length == 3 &&
      ParseFlowUInt32(*status.buffer, 10, status.start, status.start + 3, &code, 999) && code == 200 &&
      web->GetHeader("Content-Type", type) && TextBeginsWith(type, "application/json")) {
    FlowString encoding;
    compressed = web->GetHeader("Content-Encoding", encoding) &&
                 (TextBeginsWith(encoding, "gzip") || TextBeginsWith(encoding, "deflate"));
    parent->RegisterCallback(conn, conn->GetDirection() & 1,
                             InspectorCallback::Bind<&YahooMobileDpi::OnResponseBody>(this), Inspector::DataAfterSync);
  }
  return PolicyResult(*conn);
}

uint32_t YahooMobileDpi::OnResponseBody(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (!compressed) {
    ScanPushResponse(*this, conn->DirectionBuffer(), conn);
  } else {
    IWebParent* web = WebParentOf(parent);
    if (!web) return kDone;
    FlowString body;
    bool more = false;
    FlowBuffer inflated;
    if (web->GetBody(conn, body, more) && InflateBody(body, inflated)) ScanPushResponse(*this, inflated, conn);
  }
  return PolicyResult(*conn);
}

void ScanPushResponse(YahooMobileDpi& dpi, FlowBuffer& b, lyx::intrusive_ptr<Conn>& conn) {
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  const uint64_t end = b.End();
  uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  static const char kList[] = "\"responses\"";
  const uint64_t hit = b.Find(p, kList, sizeof kList - 1, end);
  if (hit >= end) return;
  p = SkipWhiteSpace(b, hit + sizeof kList - 1, end);
  if (p >= end || b.At(p) != ':') return;
  p = SkipWhiteSpace(b, p + 1, end);
  if (p >= end || b.At(p) != '[') return;
  ++p;
  for (;;) {
    p = SkipWhiteSpace(b, p, end);
    if (p >= end || b.At(p) != '{') return;
    p = SkipWhiteSpace(b, p + 1, end);
    FlowString name;
    if (!ReadJsonName(b, &p, end, &name)) return;
    IYahooService* service = owner->FindJsonKey(name);
    if (!service) return;
    p = SkipWhiteSpace(b, p, end);
    if (p >= end || b.At(p) != ':') return;
    ++p;
    service->HandleJson(b, &p, end, conn, dpi.sessionKey, true);
    p = SkipWhiteSpace(b, p, end);
    if (p >= end || b.At(p) != '}') return;
    p = SkipWhiteSpace(b, p + 1, end);
    if (p >= end || b.At(p) != ',') return;
    ++p;
  }
}

}  // namespace zorv
