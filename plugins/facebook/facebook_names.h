// The host names, name prefixes and paths by which the facebook plug-in
// tells the social network's traffic (docs/facebook.md).  Every text is
// compared byte for byte.
#pragma once

#include <cstdint>

namespace zorv::facebook {

// The length of a constant text, for the tables' length columns.
constexpr uint32_t TextLength(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A text and its length, compared over that length.
struct Prefix {
  const char* text;
  uint32_t length;
  constexpr Prefix(const char* t) : text(t), length(TextLength(t)) {}
};

// Host prefixes of the network's own domains.
inline constexpr Prefix kAppsHostPrefix = "apps.";
inline constexpr Prefix kVideoHostPrefix = "video.";
inline constexpr Prefix kUploadHostPrefix = "vupload.";
inline constexpr Prefix kWwwHostPrefix = "www.facebook.";
// Anywhere in a Host or server name: the chat channel servers.
inline constexpr Prefix kChannelMark = "channel";

// An application's Referer: this, then the application's name and a '/'.
// Its last byte is the slash before the path.
inline constexpr Prefix kAppsReferer = "http://apps.facebook.com/";

// First path segments of the apps host that are no application.
inline constexpr Prefix kReservedAppNames[] = {"images", "ajax", "fbml"};

// The beginnings of the network's host names on the content-delivery
// domain it shares with other customers (akamaihd.net): six of its
// delivery name, two of its other names; other hosts there are not the
// network's.
inline constexpr Prefix kCdnHostPrefixes[] = {
    "fbcdn-photos-",    "fbcdn-sphotos-",   "fbcdn-creative-a", "fbcdn-profile-",
    "fbcdn-dragon-a.",  "fbcdn-vthumb-",    "fbstatic-a.akamai", "fbexternal-",
};

}  // namespace zorv::facebook
