// Scoped memory tags: the engine accounts allocations under the tag current
// at the time (category << 16 | sub-tag).  Each guard saves the whole tag
// and restores it at the end of its scope.
#pragma once

#include <cstdint>

#include "zorv/runtime.h"

namespace zorv {

class MemTagGuard {
 public:
  enum Form { kSubTag, kWholeTag, kCategory };

  // kSubTag: keep the category, take the low 16 bits of `value`.
  // kWholeTag: the tag becomes `value`.
  // kCategory: take the high 16 bits of `value`, keep the sub-tag.
  MemTagGuard(Form form, uint32_t value) : saved_(MemTag::GetTag()) {
    switch (form) {
      case kSubTag: MemTag::SetTag((saved_ & 0xFFFF0000u) | (value & 0xFFFFu)); break;
      case kWholeTag: MemTag::SetTag(value); break;
      case kCategory: MemTag::SetTag((value & 0xFFFF0000u) | (saved_ & 0xFFFFu)); break;
    }
  }
  ~MemTagGuard() { MemTag::SetTag(saved_); }
  MemTagGuard(const MemTagGuard&) = delete;
  MemTagGuard& operator=(const MemTagGuard&) = delete;

 private:
  uint32_t saved_;
};

// Category N for one block of code.
inline MemTagGuard MemCategory(uint32_t category) { return {MemTagGuard::kCategory, category << 16}; }

// Categories and sub-tags the plug-ins account under.
enum MemCategoryId : uint32_t {
  kMemConnection = 1,
  kMemFlowInsert = 3,
  kMemFlowHold = 4,
  kMemConnTable = 7,
  kMemTlsSessions = 9,
  kMemPeerTable = 10,
  kMemRuleStore = 11,  // the rules of the rule stores and their index
};

}  // namespace zorv
