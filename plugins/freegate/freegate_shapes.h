// The names and tokens the Freegate client makes up (docs/freegate.md):
// its DNS questions (two 26-character labels, a number of one to three
// digits, a two-label domain), the CNAME and MX answers to them, and the
// token of its web requests.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"

namespace zorv::freegate {

bool IsQuestionShape(const lyx::string& name);
// A CNAME of the shape under the question `question`.
bool IsCnameShape(const lyx::string& cname, const lyx::string& question);
bool IsMxShape(const lyx::string& name);

// The answers of a question of the shape make it the client's: at least
// one CNAME or MX name, and every one of its shape.
bool AnswersConform(const lyx::list<lyx::string>& cnames, const lyx::list<lyx::string>& exchangers,
                    const lyx::string& question);

inline constexpr uint64_t kTokenMinimum = 111;

// The token at stream offset `at` of `b`: the offset one past its last
// digit, or 0 when there is none (fewer than kTokenMinimum bytes buffered
// from `at`, or another shape).
uint64_t TokenEnd(const FlowBuffer& b, uint64_t at);

}  // namespace zorv::freegate
