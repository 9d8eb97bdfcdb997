// The DNS answer of the Ultrasurf client's look-ups: three CNAMEs whose
// first two labels end at the same place (16 or 20 characters in) and
// whose rest is the question's own domain, with at most one address.
#pragma once

#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"

namespace zorv::ultrasurf {

// The last two labels of `name` (all of it when it has one dot); false
// when it has no dot.
bool DomainOf(const lyx::string& name, lyx::string& domain);

// The three names have the shape under `domain`.
bool IsUltrasurfCnameSet(const lyx::list<lyx::string>& names, const lyx::string& domain);

}  // namespace zorv::ultrasurf
