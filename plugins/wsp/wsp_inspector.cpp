#include "wsp_inspector.h"

#include "framework/attribute_family.h"

#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"

namespace zorv {

const char* const WspInspector::kRequestFamily = "wsp.request.header.";
const char* const WspInspector::kResponseFamily = "wsp.response.header.";
const char* const WspInspector::kSingleNames[kSingleCount] = {
    "wsp.pdu_type",        "wsp.request.header",  "wsp.request.body",   "wsp.request.uri",
    "wsp.request.session_id", "wsp.response.header", "wsp.response.body", "wsp.response.code",
    "wsp.response.session_id",
};

namespace {


// Well-known header field names by code.
constexpr char kContentType[] = "content-type";
const char* const kFieldNames[] = {
    "accept", "accept-charset", "accept-encoding", "accept-language", "accept-ranges", "age", "allow",
    "authorization", "cache-control", "connection", "content-base", "content-encoding", "content-language",
    "content-length", "content-location", "content-md5", "content-range", "content-type", "date", "etag",
    "expires", "from", "host", "if-modified-since", "if-match", "if-none-match", "if-range",
    "if-unmodified-since", "location", "last-modified", "max-forwards", "pragma", "proxy-authenticate",
    "proxy-authorization", "public", "range", "referer", "retry-after", "server", "transfer-encoding",
    "upgrade", "user-agent", "vary", "via", "warning", "www-authenticate", "content-disposition",
    "wap-application-id", "x-wap-content-uri", "x-wap-initiator-uri", "accept-application",
    "bearer-indication", "push-flag", "profile", "profile-diff", "profile-warning", "expect", "te", "trailer",
    "accept-charset", "accept-encoding", "cache-control", "content-range", "x-wap-tod", "content-id",
    "set-cookie", "cookie", "encoding-version", "profile-warning", "content-disposition", "x-wap-security",
    "cache-control", "expect", "x-wap-loc-invocation", "x-wap-loc-delivery",
};
constexpr uint32_t kFieldNameCount = sizeof(kFieldNames) / sizeof(kFieldNames[0]);
static_assert(kFieldNameCount == 0x4B, "codes 0x00 to 0x4A");

enum PduType : uint8_t {
  kConnect = 1, kConnectReply = 2, kRedirect = 3, kReply = 4, kDisconnect = 5, kPush = 6, kConfirmedPush = 7,
  kSuspend = 8, kResume = 9, kGetFirst = 0x40, kGetLast = 0x5F, kPostFirst = 0x60, kPostLast = 0x7F,
};

constexpr uint8_t kLengthQuote = 31;
constexpr uint8_t kMaxShortLength = 30;
constexpr uint8_t kFirstText = 32;
constexpr uint8_t kMinVersion = 0x10;
constexpr uint8_t kMaxVersion = 0x2F;
constexpr uint32_t kMaxUintvarBytes = 5;

// The last identifier stored for a name, 0 when it is not there.
void KeepLast(const char*, uint64_t, uint64_t, uint64_t, void* context, int id) { *static_cast<int*>(context) = id; }

int LastId(const WspInspector::NameTrie& names, const char* text) {
  int id = 0;
  names.lookup(text, &KeepLast, &id);
  return id;
}

// One datagram [start, end) of a flow buffer and the walk over it.  Every
// position stays within [start, end]; every length read from the packet is
// compared with the bytes that remain, so no sum can wrap.
class PduReader {
 public:
  PduReader(const WspInspector& owner, FlowBuffer& buffer, uint64_t start, uint64_t end)
      : owner_(owner), b_(buffer), end_(end), tid_(buffer.At(start)) {}

  bool Parse(uint8_t type, uint64_t p, bool push_only) {
    if (push_only && type != kPush && type != kConfirmedPush) return false;
    switch (type) {
      case kConnect: {
        if (p >= end_) return false;
        const uint8_t version = b_.At(p);
        return version >= kMinVersion && version <= kMaxVersion && ConnectBody(p + 1, true);
      }
      case kConnectReply: {
        uint32_t session = 0;
        if (!Uintvar(p, session) || !ConnectBody(p, false)) return false;
        DispatchNumber(WspInspector::kResponseSessionId, session);
        return true;
      }
      case kRedirect:
        return Redirect(p);
      case kReply: {
        if (p >= end_) return false;
        const uint8_t status = b_.At(p);
        if (!PushBody(p + 1, false)) return false;
        Dispatch(owner_.id(WspInspector::kResponseCode), &status, 1);
        return true;
      }
      case kDisconnect:
      case kSuspend: {
        uint32_t session = 0;
        if (!Uintvar(p, session)) return false;
        DispatchNumber(WspInspector::kRequestSessionId, session);
        return true;
      }
      case kPush:
      case kConfirmedPush:
        return PushBody(p, true);
      case kResume:
        return Resume(p);
      default:
        if (type >= kGetFirst && type <= kGetLast) return Get(p);
        if (type >= kPostFirst && type <= kPostLast) return Post(p);
        return false;
    }
  }

 private:
  uint64_t Remaining(uint64_t p) const { return p < end_ ? end_ - p : 0; }

  // 1 to 5 bytes of 7 bits, kept to 32 bits; a leading 0x80 is refused.
  bool Uintvar(uint64_t& p, uint32_t& value) const {
    value = 0;
    for (uint32_t i = 0; i < kMaxUintvarBytes; ++i) {
      if (p >= end_) return false;
      const uint8_t byte = b_.At(p++);
      if (i == 0 && byte == 0x80) return false;
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  // The end of the value at p, which must lie within [p, limit]; false for
  // a value that runs past the limit.
  bool ValueEnd(uint64_t p, uint64_t limit, uint64_t& value_end) const {
    if (p >= limit) return false;
    const uint8_t first = b_.At(p);
    if (first >= 0x80) {
      value_end = p + 1;
      return true;
    }
    if (first <= kMaxShortLength) {
      if (first > limit - p - 1) return false;
      value_end = p + 1 + first;
      return true;
    }
    if (first == kLengthQuote) {
      uint64_t q = p + 1;
      uint32_t length = 0;
      if (!Uintvar(q, length) || q > limit || length > limit - q) return false;
      value_end = q + length;
      return true;
    }
    const uint64_t nul = b_.Find(p, uint8_t{0}, limit);
    if (nul >= limit) return false;
    value_end = nul + 1;
    return true;
  }

  void Dispatch(int32_t id, const void* value, uint64_t length) const {
    AttributeMgr::Dispatch(id, value, length, 0, tid_);
  }
  void DispatchRange(int32_t id, uint64_t from, uint64_t to) const {
    AttributeMgr::Dispatch(id, FlowString(&b_, from, to - from), 0, tid_);
  }
  void DispatchNumber(WspInspector::Single which, uint32_t value) const {
    Dispatch(owner_.id(which), &value, sizeof(value));
  }

  // The content type at p (a value without a field name), within limit.
  bool ContentType(uint64_t& p, uint64_t limit, bool request) const {
    uint64_t value_end = 0;
    if (!ValueEnd(p, limit, value_end)) return false;
    const WspInspector::NameTrie& names = owner_.headers(request);
    const int32_t id = LastId(names, kContentType);
    if (id != 0) {
      DispatchRange(id, p, value_end);
    } else if (const int32_t every = EveryMemberId(names)) {
      AttributeMgr::DispatchMember(every, kContentType, sizeof kContentType - 1, FlowString(&b_, p, value_end - p), 0,
                                   tid_);
    }
    p = value_end;
    return true;
  }

  // The identifier of the field name at p; p moves past the name.  False
  // for a byte below 32 or a text name without its NUL.
  bool FieldName(const WspInspector::NameTrie& names, uint64_t& p, uint64_t stop, int& id, MemberName& member) const {
    const uint8_t first = b_.At(p);
    id = 0;
    if (first >= 0x80) {
      ++p;
      const uint32_t code = first & 0x7F;
      if (code < kFieldNameCount && kFieldNames[code]) {
        id = LastId(names, kFieldNames[code]);
        member.Set(kFieldNames[code], murb_strlen(kFieldNames[code]));
      }
      return true;
    }
    if (first < kFirstText) return false;
    const uint64_t nul = b_.Find(p, uint8_t{0}, stop);
    if (nul >= stop) return false;
    const WspInspector::NameTrie::node* at = &names.root();
    for (uint64_t i = p; i < nul && at; ++i) at = WspInspector::NameTrie::child(at, b_.At(i));
    if (at)
      for (int value : at->values()) id = value;
    if (id == 0) member.CopyFrom(b_, p, nul);
    p = nul + 1;
    return true;
  }

  // Publishes the block [from, to) and, while members of the direction's
  // family are subscribed, each of its fields.  A field that does not
  // decode ends the walk; what was published stays.
  void HeaderBlock(uint64_t from, uint64_t to, bool request) const {
    DispatchRange(owner_.id(request ? WspInspector::kRequestHeader : WspInspector::kResponseHeader), from, to);
    const WspInspector::NameTrie& names = owner_.headers(request);
    if (names.empty()) return;
    // While "all" or a prefix takes the family, fields nobody named go
    // under their own names.
    const int32_t every = EveryMemberId(names);
    uint64_t p = from;
    while (p < to) {
      int id = 0;
      MemberName member;
      if (!FieldName(names, p, to, id, member)) return;
      uint64_t value_end = 0;
      if (!ValueEnd(p, to, value_end)) return;
      if (id != 0) {
        DispatchRange(id, p, value_end);
      } else if (every != 0 && member.length != 0) {
        AttributeMgr::DispatchMember(every, member.text, member.length, FlowString(&b_, p, value_end - p), 0, tid_);
      }
      p = value_end;
    }
  }

  bool ConnectBody(uint64_t p, bool request) const {
    uint32_t capabilities = 0;
    uint32_t headers = 0;
    if (!Uintvar(p, capabilities) || !Uintvar(p, headers)) return false;
    if (capabilities > Remaining(p) || headers != Remaining(p) - capabilities) return false;
    p += capabilities;
    if (headers != 0) HeaderBlock(p, end_, request);
    return true;
  }

  bool Redirect(uint64_t p) const {
    if (p >= end_) return false;
    ++p;  // flags
    while (p < end_) {
      const uint8_t spec = b_.At(p++);
      const uint64_t length = spec & 0x3F;
      if (length == 0) return false;
      const uint64_t skip = length + ((spec & 0x80) ? 1 : 0) + ((spec & 0x40) ? 2 : 0);
      if (skip > Remaining(p)) return false;
      p += skip;
    }
    return true;
  }

  // Headers length, content type and headers, then the data.
  bool PushBody(uint64_t p, bool request) const {
    uint32_t headers = 0;
    if (!Uintvar(p, headers) || headers > Remaining(p)) return false;
    const uint64_t limit = p + headers;
    if (!ContentType(p, limit, request)) return false;
    if (p < limit) HeaderBlock(p, limit, request);
    if (limit < end_)
      DispatchRange(owner_.id(request ? WspInspector::kRequestBody : WspInspector::kResponseBody), limit, end_);
    return true;
  }

  bool Resume(uint64_t p) const {
    uint32_t session = 0;
    uint32_t capabilities = 0;
    if (!Uintvar(p, session) || !Uintvar(p, capabilities) || capabilities > Remaining(p)) return false;
    DispatchNumber(WspInspector::kRequestSessionId, session);
    p += capabilities;
    if (p < end_) HeaderBlock(p, end_, true);
    return true;
  }

  bool Get(uint64_t p) const {
    uint32_t uri = 0;
    if (!Uintvar(p, uri) || uri > Remaining(p)) return false;
    DispatchRange(owner_.id(WspInspector::kRequestUri), p, p + uri);
    p += uri;
    if (p < end_) HeaderBlock(p, end_, true);
    return true;
  }

  bool Post(uint64_t p) const {
    uint32_t uri = 0;
    uint32_t headers = 0;
    if (!Uintvar(p, uri) || !Uintvar(p, headers)) return false;
    if (uri > Remaining(p) || headers > Remaining(p) - uri) return false;
    const uint64_t limit = p + uri + headers;
    uint64_t q = p + uri;
    if (!ContentType(q, limit, true)) return false;
    DispatchRange(owner_.id(WspInspector::kRequestUri), p, p + uri);
    if (q < limit) HeaderBlock(q, limit, true);
    if (limit < end_) DispatchRange(owner_.id(WspInspector::kRequestBody), limit, end_);
    return true;
  }

  const WspInspector& owner_;
  FlowBuffer& b_;
  uint64_t end_;
  int32_t tid_;
};

}  // namespace

bool WspInspector::ValidateHeaderName(const char* name) {
  if (!name) return false;
  const uint64_t length = murb_strlen(name);
  if (length < 7) return false;
  const uint64_t prefix = name[6] == 'q' ? 19 : 20;
  if (length <= prefix) return false;
  for (const char* c = name + prefix; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch < 0x21 || ch > 0x7E || ch == ':') return false;
  }
  return true;
}

bool WspInspector::OnInitPlugin() {
  if (!AttributeMgr::Create(kRequestFamily, &ValidateHeaderName)) return false;
  if (!AttributeMgr::Create(kResponseFamily, &ValidateHeaderName)) return false;
  for (const char* name : kSingleNames)
    if (!AttributeMgr::Create(name)) return false;
  return true;
}

void WspInspector::OnBind() {
  // The base adds the port rules when the store is there.
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("WspInspector::Initialize"), "Unable to get IpPortRulestore");
  AttributeMgr::Register(kRequestFamily, &request_headers_);
  AttributeMgr::Register(kResponseFamily, &response_headers_);
  for (uint32_t i = 0; i < kSingleCount; ++i) AttributeMgr::Register(kSingleNames[i], &ids_[i]);
}

void WspInspector::OnUnbind() {
  AttributeMgr::Unregister(kRequestFamily);
  AttributeMgr::Unregister(kResponseFamily);
  for (uint32_t i = 0; i < kSingleCount; ++i) {
    AttributeMgr::Unregister(kSingleNames[i]);
    ids_[i] = 0;
  }
}

uint32_t WspInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool WspInspector::HasSubscribers() const {
  if (!request_headers_.empty() || !response_headers_.empty()) return true;
  for (int32_t id : ids_)
    if (id > 0) return true;
  return false;
}

uint32_t WspInspector::InspectSession(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return InspectDatagram(parent, conn, false);
}

uint32_t WspInspector::InspectPush(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return InspectDatagram(parent, conn, true);
}

uint32_t WspInspector::InspectDatagram(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool push_only) {
  if (!conn) return kNoMatch;
  const bool on_top = conn->app_stack.Top() == wsp_id();
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.LastDeliveredOffset();
  const uint64_t end = b.End();
  if (end - start >= 3) {
    const uint8_t type = b.At(start + 1);
    PduReader reader(*this, b, start, end);
    const bool ok = reader.Parse(type, start + 2, push_only);
    if (!ok && !on_top) return kNoMatch;
    AttributeMgr::Dispatch(ids_[kPduType], &type, 1, 0, b.At(start));
    if (ok && !on_top) conn->app_stack.Push(wsp_id(), true);
  } else if (!on_top) {
    return kNoMatch;
  }
  if ((conn->flags & ConnFlags::Metadata) == 0 || !HasSubscribers()) return kDone;
  if (!parent) return kKeepAttributes;  // nobody to follow the flow through
  const InspectorCallback next = push_only ? InspectorCallback::Bind<&WspInspector::InspectPush>(this)
                                           : InspectorCallback::Bind<&WspInspector::InspectSession>(this);
  parent->RegisterCallback(conn, 0, next, Inspector::Data);
  parent->RegisterCallback(conn, 1, next, Inspector::Data);
  return kKeepAttributes;
}

}  // namespace zorv
