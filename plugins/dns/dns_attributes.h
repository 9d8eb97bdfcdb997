// The dns.* attributes: the seven identifiers of queries or of responses
// and the walk that publishes a message's questions and records.
#pragma once

#include <cstdint>

#include "dns_message.h"

namespace zorv {
namespace dns {

struct DnsAttributeGroup {
  int32_t header = 0;
  int32_t entry = 0;
  int32_t qname = 0;
  int32_t qname_string = 0;
  int32_t answer = 0;
  int32_t authority = 0;
  int32_t additional = 0;

  static constexpr uint32_t kCount = 7;
  int32_t* Ids() { return &header; }
  // Any of the seven subscribed.
  bool Wanted() const;
};

// The names in identifier order: the query group's seven, then the
// response group's.
extern const char* const kQueryAttributeNames[DnsAttributeGroup::kCount];
extern const char* const kResponseAttributeNames[DnsAttributeGroup::kCount];

// Dispatches a range of the message.
void DispatchRange(int32_t id, const FlowString& message, uint64_t from, uint64_t to);

// The walk from `pos` over the sections a subscriber wants.  `stage` 0
// starts at the questions, 1 at the answers (the question was published),
// 2 at the authority section (the answers were published too).  It stops at
// the first malformed question or record, and as soon as no later section
// is wanted; what was published stays published.
void DispatchRecords(int stage, const DnsAttributeGroup& group, const Header& header, const FlowString& message,
                     uint64_t pos);

// Publishes `count` questions from `pos` (name, decoded name, whole entry);
// `pos` moves past them.  False at a malformed question.
bool DispatchQuestions(const DnsAttributeGroup& group, uint32_t count, const FlowString& message, uint64_t& pos);

// Publishes `count` whole records from `pos` under `id`; `pos` moves past
// them.  False at a malformed record.
bool DispatchSection(int32_t id, uint32_t count, const FlowString& message, uint64_t& pos);

}  // namespace dns
}  // namespace zorv
