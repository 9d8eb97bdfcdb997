// The hand-off of a DNS response to the rules of the name store: the
// question decoded and lower-cased, the answers read into the hand-off
// data, the matching callbacks run with this inspector as their parent.
#include "dns_inspector.h"

#include "zorv/attribute.h"
#include "framework/dns/dns_name_rules.h"
#include "zorv/murb_c.h"

namespace zorv {

namespace {

constexpr uint16_t kClassIn = 1;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kTypeMx = 15;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint64_t kMxPreference = 2;
// The smallest record: the root name and the fixed part.
constexpr uint64_t kMinRecord = 1 + dns::kRecordFixed;

// Lower-cases every byte; false when the name holds a NUL, which would cut
// the name short for anybody who reads it as text.
bool LowerCaseName(lyx::string& name) {
  for (uint64_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\0') return false;
    name[i] = static_cast<char>(murb_tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

}  // namespace

void DnsInspector::ClearHandoff() {
  query_name_ = lyx::string();
  addresses_.clear();
  cnames_.clear();
  mx_names_.clear();
  answer_count_ = 0;
}

int DnsInspector::HandOffByName(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                const FlowString& message, uint64_t& pos, uint16_t ancount) {
  uint64_t end = 0;
  if (!dns::DecodeDnsName(message, pos, end, query_name_) || end < pos ||
      end + dns::kQuestionTail >= message.length) {
    ClearHandoff();
    return kMalformedSection;
  }
  dns::DispatchRange(response_attrs_.qname, message, pos, end);
  if (response_attrs_.qname_string != 0)
    AttributeMgr::Dispatch(response_attrs_.qname_string, query_name_.c_str(), query_name_.size(), 0, 0);
  dns::DispatchRange(response_attrs_.entry, message, pos, end + dns::kQuestionTail);
  pos = end + dns::kQuestionTail;

  InspectorChain chain;
  if (store_ && LowerCaseName(query_name_))
    store_->SetupRule(kDnsNameKey, query_name_.c_str(), query_name_.size(), chain);
  if (chain.empty()) {
    ClearHandoff();
    return kQuestionOnly;
  }
  answer_count_ = ancount;
  int stage = kMalformedSection;
  if (ParseAnswers(message, pos)) {
    ParentDpi::Handoff(this, chain, packet, tuple, conn);
    stage = kHandedOff;
  }
  chain.clear();
  ClearHandoff();
  return stage;
}

bool DnsInspector::AppendName(lyx::list<lyx::string>& names, const FlowString& message, uint64_t at,
                              uint64_t next) {
  if (!names.push_back(lyx::string())) return false;
  uint64_t end = 0;
  return dns::DecodeDnsName(message, at, end, *names.back()) && end == next;
}

bool DnsInspector::ParseAnswers(const FlowString& message, uint64_t& pos) {
  // Room for what the message can hold, not for what its count claims.
  const uint64_t left = pos < message.length ? message.length - pos : 0;
  const uint64_t room = left / kMinRecord < answer_count_ ? left / kMinRecord : answer_count_;
  if (addresses_.capacity() < room && !addresses_.reserve(room)) return false;
  uint64_t at = pos;
  for (uint32_t i = 0; i < answer_count_; ++i) {
    uint64_t e = 0;
    if (!dns::SkipDnsName(message, at, e) || e <= at) return false;
    // The fixed part must be there; RDATA may be empty and end the message.
    if (e + dns::kRecordFixed > message.length) return false;
    const uint16_t type = message.GetUInt16(e);
    const uint16_t klass = message.GetUInt16(e + 2);
    const uint16_t rdlength = message.GetUInt16(e + 8);
    const uint64_t rdata = e + dns::kRecordFixed;
    const uint64_t next = rdata + rdlength;
    if (next > message.length) return false;
    dns::DispatchRange(response_attrs_.answer, message, at, next);
    if (klass == kClassIn) {
      if (type == kTypeA && rdlength == 4) {
        const IpAddr address(0, message.GetUInt32(rdata));
        if (!address.IsUnspecified() && !addresses_.push_back(address)) return false;
      } else if (type == kTypeAaaa && rdlength == 16) {
        uint8_t raw[16];
        if (message.Copy(raw, rdata, sizeof raw)) {  // read whole, across segments too
          const IpAddr address = IpAddr::FromIpv6(raw);
          if (!address.IsUnspecified() && !addresses_.push_back(address)) return false;
        }
      } else if (type == kTypeCname) {
        if (!AppendName(cnames_, message, rdata, next)) return false;
      } else if (type == kTypeMx) {
        if (!AppendName(mx_names_, message, rdata + kMxPreference, next)) return false;
      }
    }
    at = next;
  }
  pos = at;
  return true;
}

}  // namespace zorv
