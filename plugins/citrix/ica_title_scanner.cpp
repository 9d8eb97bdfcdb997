#include "ica_title_scanner.h"

namespace zorv::citrix {

namespace {

constexpr char kTitleKey[] = "Title=";
static_assert(sizeof kTitleKey - 1 == IcaTitleScanner::kKeyLength);

}  // namespace

void IcaTitleScanner::MatchKey(uint8_t c) {
  if (c != static_cast<uint8_t>(kTitleKey[matched_])) {
    // No proper prefix of the key is also its suffix: a mismatch can
    // only restart the key at its first letter.
    matched_ = c == static_cast<uint8_t>(kTitleKey[0]) ? 1 : 0;
    return;
  }
  if (++matched_ < kKeyLength) return;
  matched_ = 0;
  if (!in_value_) {
    in_value_ = true;
    length_ = 0;
    opened_ = 0;
  }
  // A key needs six bytes of the value, so the table cannot fill up.
  if (opened_ < sizeof starts_ / sizeof starts_[0]) starts_[opened_++] = length_;
}

IcaTitleScanner::Step IcaTitleScanner::Feed(uint8_t c) {
  if (abandoned_) return Step::kAbandoned;
  if (in_value_) {
    value_[length_++] = static_cast<char>(c);
    if (length_ >= 2 && c == '\n' && value_[length_ - 2] == '\r') {
      in_value_ = false;
      matched_ = 0;
      value_length_ = length_ - 2;
      title_count_ = opened_;
      return Step::kTitle;
    }
    // kMaxTitle bytes and a CR may still end with its LF; anything more is
    // too long.
    if (length_ == sizeof value_ || (length_ == kMaxTitle + 1 && c != '\r')) {
      abandoned_ = true;
      return Step::kAbandoned;
    }
  }
  MatchKey(c);
  return Step::kNone;
}

}  // namespace zorv::citrix
