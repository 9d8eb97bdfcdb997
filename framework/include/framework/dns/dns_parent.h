// Interface 21 of the dns plug-in's hand-off: what a callback of the DNS
// name rules may read of the response it is called for.  The values are
// valid only while the callback runs (copy what you keep).  A callback
// reached through any other parent sees null from DnsParentOf and has
// nothing to learn.
//
// Addresses from DNS answers are packet content: a rule learnt from them
// goes through AddLearntRule (framework/learnt_address.h), which refuses the
// unspecified address and port 0.  The hand-off itself never lists the
// unspecified address.
#pragma once

#include <cstdint>

#include "zorv/broker.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/vector.h"
#include "zorv/parent_dpi.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

class IDnsParent {
 public:
  // The question name as dotted text, lower-cased, without a trailing dot;
  // empty for the root.
  virtual const lyx::string& QueryName() = 0;
  // ANCOUNT of the response.
  virtual uint16_t AnswerCount() = 0;
  // One entry per A (IPv4 form) or AAAA answer of class IN, in answer order.
  virtual const lyx::vector<IpAddr>& Addresses() = 0;
  // The target names of the CNAME answers and the exchange names of the MX
  // answers, in answer order, as written (not lower-cased).
  virtual const lyx::list<lyx::string>& CanonicalNames() = 0;
  virtual const lyx::list<lyx::string>& MailExchangers() = 0;

 protected:
  ~IDnsParent() = default;
};

// The hand-off data of the parent a callback was called with; null unless
// the parent is the dns plug-in's hand-off.
inline IDnsParent* DnsParentOf(ParentDpi* parent) {
  return parent ? static_cast<IDnsParent*>(parent->GetInterface(kIfaceDnsParent)) : nullptr;
}

}  // namespace zorv
