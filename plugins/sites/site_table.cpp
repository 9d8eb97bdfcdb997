#include "site_table.h"

namespace zorv {

const SiteRow kSiteTableA[] = {
#include "site_table_a.inc"
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const SiteRow kSiteTableB[] = {
#include "site_table_b.inc"
    {nullptr, nullptr, nullptr, nullptr, 0},
};

}  // namespace zorv
