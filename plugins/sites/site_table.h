// The two site tables, generated from site_table_a.rows and
// site_table_b.rows: table A names web sites, table B the advertising,
// analytics, tracking and delivery networks whose requests are also
// credited to the page that referred them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

// One rule: the module whose store takes it ("HTTP", "TLS", "RTMP",
// "WEBDAV"), the header or field name (not read for TLS), the value
// pattern, the protocol it names, and whether it is weak (priority 20).
struct SiteRow {
  const char* module;
  const char* key;
  const char* value;
  const char* protocol;
  uint8_t weak;
};

// Each ended by a row whose module is null.
extern const SiteRow kSiteTableA[];
extern const SiteRow kSiteTableB[];

}  // namespace zorv
