// The vendors' hosts and user agents.  Every rule is a plain push of the
// row's vendor at the default priority, the user-agent rows included; a
// row with StoreTls names the vendor's TLS connections too.
#include "avsecurity_classifier.h"

namespace zorv {

namespace {

using Av = AvsecurityClassifier;
constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;
constexpr auto kPushAvg = ServiceCallOf<Av, &Av::PushNamed<Av::kAvg>>;
constexpr auto kPushAvira = ServiceCallOf<Av, &Av::PushNamed<Av::kAvira>>;
constexpr auto kPushBitdefender = ServiceCallOf<Av, &Av::PushNamed<Av::kBitdefender>>;
constexpr auto kPushEset = ServiceCallOf<Av, &Av::PushNamed<Av::kEset>>;
constexpr auto kPushFprot = ServiceCallOf<Av, &Av::PushNamed<Av::kFprot>>;
constexpr auto kPushKaspersky = ServiceCallOf<Av, &Av::PushNamed<Av::kKaspersky>>;
constexpr auto kPushMcafee = ServiceCallOf<Av, &Av::PushNamed<Av::kMcafee>>;
constexpr auto kPushPanda = ServiceCallOf<Av, &Av::PushNamed<Av::kPanda>>;

}  // namespace

uint32_t AvsecurityClassifier::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

const ServiceRuleShort<AvsecurityClassifier> AvsecurityClassifier::kServiceRules[] = {
    {StoreHttp, "Host", "*.avg.com", kPushAvg},

    {kWebAndTls, "Host", "*.avira.com", kPushAvira},
    {StoreHttp, "Host", "*.avira.de", kPushAvira},
    {StoreHttp, "Host", "*.avira-update.com", kPushAvira},
    {StoreHttp, "Host", "*.avira-update.net", kPushAvira},
    {StoreHttp, "Host", "dl1.avgate.net", kPushAvira},
    {StoreHttp, "Host", "*.antivir.de", kPushAvira},
    {StoreHttp, "Host", "*.antivir.com", kPushAvira},
    {StoreHttp, "Host", "dl2.avgate.net", kPushAvira},

    {kWebAndTls, "Host", "*.bitdefender.com", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.net", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.ro", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.de", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.fr", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.co.uk", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.es", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.it", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.nl", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.be", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.pt", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.com.au", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.in", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.se", kPushBitdefender},
    {StoreHttp, "Host", "*.bitdefender.dk", kPushBitdefender},
    {StoreHttp, "User-Agent", "BitDefender *", kPushBitdefender},

    {StoreHttp, "Host", "*.eset.com", kPushEset},
    {StoreHttp, "Host", "*.eset.sk", kPushEset},
    {StoreHttp, "Host", "*.eset.eu", kPushEset},
    {StoreHttp, "Host", "*.eset.de", kPushEset},
    {StoreHttp, "Host", "download.eset.com", kPushEset},
    {StoreHttp, "User-Agent", "ESS Update *", kPushEset},

    {StoreHttp, "Host", "*updates.f-prot.com", kPushFprot},
    {StoreHttp, "Host", "*.f-prot.com", kPushFprot},
    {StoreHttp, "Host", "*.f-prot.is", kPushFprot},
    {StoreHttp, "Host", "*.frisk.is", kPushFprot},
    {StoreHttp, "Host", "*.frisk-software.com", kPushFprot},
    {StoreHttp, "Host", "*.fprot.com", kPushFprot},

    {kWebAndTls, "Host", "*.kaspersky.com", kPushKaspersky},
    {StoreHttp, "Host", "kaspersky.com", kPushKaspersky},
    {StoreHttp, "Host", "*.kaspersky-labs.com", kPushKaspersky},
    {StoreHttp, "Host", "*.kaspersky.de", kPushKaspersky},
    {kWebAndTls, "Host", "*.kaspersky.ru", kPushKaspersky},
    {StoreHttp, "Host", "kaspersky.ru", kPushKaspersky},

    {kWebAndTls, "Host", "*.mcafee.com", kPushMcafee},
    {StoreHttp, "Host", "*.siteadvisor.com", kPushMcafee},
    {StoreHttp, "Host", "*.mcafeesecure.com", kPushMcafee},

    {kWebAndTls, "Host", "*.pandasecurity.com", kPushPanda},
    {StoreHttp, "Host", "*.pandasoftware.com", kPushPanda},
    {StoreHttp, "Host", "pandasecurity.s3.amazonaws.com", kPushPanda},
    {StoreHttp, "User-Agent", "Panda GP *", kPushPanda},
    {},
};

}  // namespace zorv
