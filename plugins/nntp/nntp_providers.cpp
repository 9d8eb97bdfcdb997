// The news providers named by their servers' welcome text or host names.
#include "nntp_inspector.h"

#include <iterator>

namespace zorv {

const NntpProviderRow kNntpProviders[] = {
    {"*.giganews.com", "news.giganews.com", 17},
    {"*.astraweb.com", "news.astraweb.com", 17},
    {"*.usenetserver.com", "news.usenetserver.com", 21},
    {"*.supernews.com", "Supernews server", 16},
    {nullptr, nullptr, 0},
};

// One protocol name per provider after NNTP, as many as rows before the end.
static_assert(CountOf(kNntpProviders) == CountOf(NntpInspector::kProtocols));

}  // namespace zorv
