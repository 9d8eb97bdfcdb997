#include "ica_title_scanner.h"

namespace zorv::citrix {

namespace {

constexpr char kTitleKey[] = "Title=";
constexpr uint32_t kTitleKeyLength = sizeof kTitleKey - 1;

}  // namespace

IcaTitleScanner::Step IcaTitleScanner::Feed(uint8_t c) {
  if (abandoned_) return Step::kAbandoned;
  if (!in_value_) {
    if (c == static_cast<uint8_t>(kTitleKey[matched_])) {
      if (++matched_ == kTitleKeyLength) {
        matched_ = 0;
        in_value_ = true;
        length_ = 0;
      }
    } else {
      // No proper prefix of the key is also its suffix: a mismatch can
      // only restart the key at its first letter.
      matched_ = c == static_cast<uint8_t>(kTitleKey[0]) ? 1 : 0;
    }
    return Step::kNone;
  }
  value_[length_++] = static_cast<char>(c);
  if (length_ >= 2 && c == '\n' && value_[length_ - 2] == '\r') {
    in_value_ = false;
    title_length_ = length_ - 2;
    return Step::kTitle;
  }
  // kMaxTitle bytes and a CR may still end with its LF; anything more is
  // too long.
  if (length_ == sizeof value_ || (length_ == kMaxTitle + 1 && c != '\r')) {
    abandoned_ = true;
    return Step::kAbandoned;
  }
  return Step::kNone;
}

}  // namespace zorv::citrix
