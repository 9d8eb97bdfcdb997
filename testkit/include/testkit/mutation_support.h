// Test support for parsers of hostile input: every single-byte change and
// every truncation of each message of a valid session, the session's
// messages cut in two at every position, and seeded random multi-byte
// changes, each fed to a fresh connection by the caller.  Under the
// sanitizer build a read past a buffer, an overflow or a leak is reported;
// a loop that does not end shows as the test's timeout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::testing {

struct SessionStep {
  uint8_t direction;  // 0 client, 1 server
  std::string bytes;
};
using Session = std::vector<SessionStep>;

// A small deterministic generator (the same sequence on every run).
class SeededBytes {
 public:
  explicit SeededBytes(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }

 private:
  uint64_t state_;
};

// Calls feed(session) for each variant; returns how many were fed.
template <typename Feed>
uint64_t ForEachMutation(const Session& valid, Feed feed, uint32_t random_rounds = 400) {
  static const uint8_t kValues[] = {0x00, 0xFF, 0x80, 0x7F};
  uint64_t fed = 0;
  for (size_t i = 0; i < valid.size(); ++i) {
    const std::string& bytes = valid[i].bytes;
    for (size_t j = 0; j < bytes.size(); ++j) {
      for (uint8_t v : kValues) {
        if (static_cast<uint8_t>(bytes[j]) == v) continue;
        Session s = valid;
        s[i].bytes[j] = static_cast<char>(v);
        feed(s);
        ++fed;
      }
      Session s = valid;
      s[i].bytes[j] = static_cast<char>(bytes[j] + 1);
      feed(s);
      // Truncated here; the rest of the session still follows.
      Session cut = valid;
      cut[i].bytes.resize(j);
      feed(cut);
      // The same bytes in two pieces.
      Session split = valid;
      split[i].bytes.resize(j);
      split.insert(split.begin() + i + 1, SessionStep{valid[i].direction, bytes.substr(j)});
      feed(split);
      fed += 3;
    }
  }
  SeededBytes random(0x5eed);
  for (uint32_t round = 0; round < random_rounds; ++round) {
    Session s = valid;
    const uint32_t changes = 1 + random.Next() % 4;
    for (uint32_t k = 0; k < changes; ++k) {
      SessionStep& step = s[random.Next() % s.size()];
      if (step.bytes.empty()) continue;
      step.bytes[random.Next() % step.bytes.size()] = static_cast<char>(random.Next() & 0xFF);
    }
    feed(s);
    ++fed;
  }
  return fed;
}

}  // namespace zorv::testing
