#include "freenet_machine.h"

namespace zorv::freenet {

namespace {

// What a packet of a size range does in one state and direction.
struct Range {
  uint16_t low;
  uint16_t high;
  uint8_t to;  // the next state; the current one: the packet stays
};

// Up to two ranges per state and direction; an empty range (0..0) is no
// range.
struct StateRow {
  Range opener[2];
  Range answer[2];
};

constexpr uint8_t kStay = 0xFF;

constexpr StateRow kMachine[] = {
    /* 0 */ {{{200, 305, 1}, {}}, {{200, 305, kStay}, {}}},
    /* 1 */ {{{200, 400, kStay}, {401, 500, 6}}, {{200, 400, 2}, {401, 500, kStay}}},
    /* 2 */ {{{300, 1500, 3}, {}}, {{200, 1500, 3}, {}}},
    /* 3 */ {{{200, 1500, kStay}, {}}, {{200, 1500, 4}, {}}},
    /* 4 */ {{{200, 1500, kStay}, {100, 130, 5}}, {{200, 1500, 5}, {100, 130, kStay}}},
    /* 5 */ {{{100, 1500, kAccepted}, {}}, {{100, 1500, kStay}, {}}},
    /* 6 */ {{{90, 1500, 7}, {}}, {{90, 1500, kStay}, {}}},
    /* 7 */ {{{100, 130, 8}, {}}, {{100, 130, kStay}, {}}},
    /* 8 */ {{{100, 1500, kAccepted}, {}}, {{100, 1500, kStay}, {}}},
};
constexpr uint8_t kStates = sizeof kMachine / sizeof kMachine[0];

}  // namespace

Step Advance(uint8_t state, uint8_t direction, uint64_t size, uint8_t* next) {
  *next = state;
  if (state >= kStates) return Step::kMissed;
  const Range* ranges = direction == 0 ? kMachine[state].opener : kMachine[state].answer;
  for (int i = 0; i < 2; ++i) {
    const Range& r = ranges[i];
    if (r.high == 0 || size < r.low || size > r.high) continue;
    if (r.to == kStay) return Step::kStayed;
    *next = r.to;
    return Step::kMoved;
  }
  return Step::kMissed;
}

}  // namespace zorv::freenet
