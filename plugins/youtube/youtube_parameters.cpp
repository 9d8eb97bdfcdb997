#include "youtube_parameters.h"

#include "zorv/attribute.h"
#include "zorv/murb_c.h"

namespace zorv::youtube {

const ParameterRow kParameterTable[] = {
    {"algorithm", "youtube.algorithm"},
    {"burst", "youtube.burst"},
    {"clen", "youtube.content_length"},
    {"cpn", "youtube.cpn"},
    {"dur", "youtube.duration"},
    {"expire", "youtube.expire"},
    {"factor", "youtube.factor"},
    {"fexp", "youtube.fexp"},
    {"fr", "youtube.fr"},
    {"gir", "youtube.gir"},
    {"id", "youtube.id"},
    {"ip", "youtube.ip"},
    {"ipbits", "youtube.ipbits"},
    {"itag", "youtube.format_itag"},
    {"keepalive", "youtube.keepalive"},
    {"key", "youtube.key"},
    {"lmt", "youtube.limit"},
    {"ms", "youtube.ms"},
    {"mt", "youtube.mt"},
    {"mv", "youtube.mv"},
    {"range", "youtube.range"},
    {"ratebypass", "youtube.ratebypass"},
    {"signature", "youtube.signature"},
    {"source", "youtube.source"},
    {"sparams", "youtube.sparams"},
    {"sver", "youtube.sversion"},
    {"upn", "youtube.upn"},
    {"video_id", "youtube.video_id"},
    {"clientid", "youtube.clientid"},
    {"androidcid", "youtube.android_cid"},
    {"start-index", "youtube.start_index"},
    {"max-results", "youtube.max_results"},
    {"uaopt", "youtube.uaopt"},
    {"el", "youtube.el"},
    {"devKey", "youtube.dev_key"},
    {"app", "youtube.application"},
    {"dnc", "youtube.dnc"},
    {"redirect", "youtube.redirect"},
    {"mime", "youtube.mime"},
    {"ptk", "youtube.ptk"},
    {"ptchn", "youtube.pt_channel"},
    {"cp", "youtube.cp"},
    {"feature", "youtube.feature"},
    {"channel_title", "youtube.channel_title"},
    {"test_mode", "youtube.test_mode"},
    {"attributionpartner", "youtube.attribution_partner"},
    {"category", "youtube.category"},
    {"action_pre", "youtube.action_pre"},
    {"version", "youtube.version"},
    {"platform", "youtube.platform"},
    {"afv_instream", "youtube.afv_instream"},
    {"iso_country", "youtube.iso_country"},
    {"last_ad", "youtube.last_ad"},
    {"ad_type", "youtube.ad_type"},
    {"headline", "youtube.headline"},
    {"destination_url", "youtube.destination_url"},
    {"cms_redirect", "youtube.cms_redirect"},
    {nullptr, nullptr},
};

namespace {

// Parameter names longer than this name no attribute.
constexpr uint64_t kMaxName = 32;

void DispatchValue(const char*, uint64_t, uint64_t, uint64_t, void* context, int32_t id) {
  AttributeMgr::Dispatch(id, *static_cast<const FlowString*>(context), 0, 0);
}

// Dispatches v[from, from + n) to the ids of the name in v[name, name + k).
void Publish(const ParameterTrie& names, const FlowString& v, uint64_t name, uint64_t k, uint64_t from,
             uint64_t n) {
  if (k == 0 || k > kMaxName) return;
  char text[kMaxName];
  if (!v.Copy(text, name, k)) return;
  FlowString value = v.Sub(from, n);
  names.lookup(text, k, &DispatchValue, &value);
}

}  // namespace

void ParseQuery(const ParameterTrie& names, const FlowString& v) {
  const uint64_t L = v.length;
  if (L == 0 || names.empty()) return;
  const uint64_t q = v.Find(0, static_cast<uint8_t>('?'));
  if (q + 1 >= L) return;
  uint64_t start = q + 1;
  for (;;) {
    const uint64_t amp = v.Find(start, static_cast<uint8_t>('&'));
    const uint64_t eq = v.Find(start, static_cast<uint8_t>('='), amp);
    // eq is L when the pair has no '=' (Find answers the length).
    if (eq < amp && eq + 1 < L) Publish(names, v, start, eq - start, eq + 1, amp - (eq + 1));
    if (amp >= L) break;
    start = amp + 1;
  }
}

void ExtractAfter(const ParameterTrie& names, const FlowString& v, const char* prefix, const char* parameter) {
  const uint64_t L = v.length;
  const uint64_t n = murb_strlen(prefix);
  const uint64_t at = v.Find(0, prefix, n);
  if (at >= L) return;
  const uint64_t p = at + n;
  if (p >= L) return;
  const uint64_t amp = v.Find(p, static_cast<uint8_t>('&'));
  if (amp <= p) return;
  FlowString value = v.Sub(p, amp - p);
  names.lookup(parameter, &DispatchValue, &value);
}

void ExtractUrl(const ParameterTrie& names, const FlowString& v) {
  if (names.empty()) return;
  ParseQuery(names, v);
  ExtractAfter(names, v, "/watch?v=", "video_id");
  ExtractAfter(names, v, "/categories?c=", "category");
}

}  // namespace zorv::youtube
