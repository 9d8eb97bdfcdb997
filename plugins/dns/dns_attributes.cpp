#include "dns_attributes.h"

#include "zorv/attribute.h"

static_assert(sizeof(zorv::dns::DnsAttributeGroup) == zorv::dns::DnsAttributeGroup::kCount * sizeof(int32_t),
              "seven identifiers in order");

namespace zorv {
namespace dns {

const char* const kQueryAttributeNames[DnsAttributeGroup::kCount] = {
    "dns.query.header",
    "dns.query.question.entry",
    "dns.query.question.qname",
    "dns.query.question.qname_string",
    "dns.query.answer.resource_record",
    "dns.query.authority.resource_record",
    "dns.query.additional.resource_record",
};
const char* const kResponseAttributeNames[DnsAttributeGroup::kCount] = {
    "dns.response.header",
    "dns.response.question.entry",
    "dns.response.question.qname",
    "dns.response.question.qname_string",
    "dns.response.answer.resource_record",
    "dns.response.authority.resource_record",
    "dns.response.additional.resource_record",
};

bool DnsAttributeGroup::Wanted() const {
  return header > 0 || entry > 0 || qname > 0 || qname_string > 0 || answer > 0 || authority > 0 || additional > 0;
}

void DispatchRange(int32_t id, const FlowString& message, uint64_t from, uint64_t to) {
  if (id == 0) return;
  AttributeMgr::Dispatch(id, message.Sub(from, to - from), 0, 0);
}

bool DispatchQuestions(const DnsAttributeGroup& group, uint32_t count, const FlowString& message, uint64_t& pos) {
  lyx::string text;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t end = 0;
    if (!DecodeDnsName(message, pos, end, text) || end < pos || end + kQuestionTail > message.length) return false;
    DispatchRange(group.qname, message, pos, end);
    if (group.qname_string != 0) AttributeMgr::Dispatch(group.qname_string, text.c_str(), text.size(), 0, 0);
    DispatchRange(group.entry, message, pos, end + kQuestionTail);
    pos = end + kQuestionTail;
  }
  return true;
}

bool DispatchSection(int32_t id, uint32_t count, const FlowString& message, uint64_t& pos) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t e = 0;
    if (!SkipDnsName(message, pos, e) || e < pos || e + kRecordFixed > message.length) return false;
    const uint64_t next = e + kRecordFixed + message.GetUInt16(e + 8);
    if (next > message.length) return false;
    DispatchRange(id, message, pos, next);
    pos = next;
  }
  return true;
}

void DispatchRecords(int stage, const DnsAttributeGroup& group, const Header& header, const FlowString& message,
                     uint64_t pos) {
  if (group.entry == 0 && group.qname == 0 && group.qname_string == 0 && group.answer == 0 && group.authority == 0 &&
      group.additional == 0)
    return;
  if (stage <= 0 && !DispatchQuestions(group, header.qdcount, message, pos)) return;
  if (group.answer == 0 && group.authority == 0 && group.additional == 0) return;
  if (stage <= 1 && !DispatchSection(group.answer, header.ancount, message, pos)) return;
  if (group.authority == 0 && group.additional == 0) return;
  if (!DispatchSection(group.authority, header.nscount, message, pos)) return;
  if (group.additional != 0) DispatchSection(group.additional, header.arcount, message, pos);
}

}  // namespace dns
}  // namespace zorv
