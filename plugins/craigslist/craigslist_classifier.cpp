#include "craigslist_classifier.h"

namespace zorv {

namespace {

// Every sub-domain (the city and area sites, www, post, accounts, images)
// of the site's country domains.
const PusherRule kRules[] = {
    {"Host", "*.craigslist.org"},   {"Host", "*.craigslist.ca"},     {"Host", "*.craigslist.co.uk"},
    {"Host", "*.craigslist.com.au"}, {"Host", "*.craigslist.co.nz"}, {"Host", "*.craigslist.de"},
    {"Host", "*.craigslist.fr"},    {"Host", "*.craigslist.it"},     {"Host", "*.craigslist.es"},
    {"Host", "*.craigslist.nl"},    {"Host", "*.craigslist.se"},     {"Host", "*.craigslist.dk"},
    {"Host", "*.craigslist.no"},    {"Host", "*.craigslist.fi"},     {"Host", "*.craigslist.at"},
    {"Host", "*.craigslist.ch"},    {"Host", "*.craigslist.pt"},     {"Host", "*.craigslist.pl"},
    {"Host", "*.craigslist.cz"},    {"Host", "*.craigslist.ie"},     {"Host", "*.craigslist.jp"},
    {"Host", "*.craigslist.hk"},    {"Host", "*.craigslist.co.in"},  {"Host", "*.craigslist.com.mx"},
    {"Host", "*.craigslist.co.za"}, {"Host", "*.craigslist.com.sg"}, {"Host", "*.craigslist.com.tw"},
    {},
};

}  // namespace

void CraigslistClassifier::OnBind() { AddPusherRules(kRules); }

void CraigslistClassifier::OnUnbind() { RemovePusherRules(kRules); }

}  // namespace zorv
