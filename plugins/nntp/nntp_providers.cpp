// The news providers named by their servers' welcome text or host names.
#include "nntp_inspector.h"

namespace zorv {

const NntpProviderRow kNntpProviders[] = {
    {"*.giganews.com", "news.giganews.com", 17, "GIGANEWS"},
    {"*.astraweb.com", "news.astraweb.com", 17, "ASTRAWEB"},
    {"*.usenetserver.com", "news.usenetserver.com", 21, "USENET"},
    {"*.supernews.com", "Supernews server", 16, "SUPRNEWS"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace zorv
