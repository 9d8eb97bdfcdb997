// The merge of the workers' groups of packets outside connections: however
// many threads share it, the report is the one a single merge in capture
// order gives, where the first group of a key takes in its namesakes of the
// other workers (counts turned to its direction, the stack of the latest,
// values in the order of their frames) and is written at its own place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "parallel_report.h"
#include "report.h"
#include "zorv/protocol.h"

namespace zorv {
namespace {

struct Ids {
  int32_t eth, arp, ip, icmp, tcp, http;
};

Ids RegisterNames() {
  for (const char* name : {"ETH", "ARP", "IP", "ICMP", "TCP", "HTTP"}) RegisterProtocol(name);
  return {GetProtocolId("ETH"), GetProtocolId("ARP"),  GetProtocolId("IP"),
          GetProtocolId("ICMP"), GetProtocolId("TCP"), GetProtocolId("HTTP")};
}

ConnRecord IcmpGroup(uint64_t frame, uint32_t a, uint32_t b, uint64_t packets, const Ids& ids) {
  ConnRecord r;
  r.kind = ConnRecord::kIpGroup;
  r.first_frame = r.last_frame = frame;
  r.proto = 1;
  r.a = IpAddr(0, a);
  r.b = IpAddr(0, b);
  r.packets[0] = packets;
  r.bytes[0] = packets * 98;
  r.stack = {ids.eth, ids.ip, ids.icmp};
  return r;
}

ConnRecord Connection(uint64_t frame, uint32_t client, const Ids& ids) {
  ConnRecord r;
  r.first_frame = r.last_frame = frame;
  r.proto = 6;
  r.a = IpAddr(0, client);
  r.b = IpAddr(0, 0x0A000001);
  r.a_port = 40000;
  r.b_port = 80;
  r.packets[0] = r.packets[1] = 3;
  r.bytes[0] = r.bytes[1] = 300;
  r.stack = {ids.eth, ids.ip, ids.tcp, ids.http};
  return r;
}

// The merge as one thread does it: records in capture order (the lower
// worker first on equal frames), the first group of each key taking in the
// later ones, each written at its place.
std::string MergedOnOneThread(std::vector<std::vector<ConnRecord>> workers, const ReportOptions& options) {
  std::vector<std::tuple<uint64_t, size_t, size_t>> order;  // frame, worker, index
  for (size_t w = 0; w < workers.size(); ++w)
    for (size_t i = 0; i < workers[w].size(); ++i) order.emplace_back(workers[w][i].first_frame, w, i);
  std::stable_sort(order.begin(), order.end());
  std::map<std::tuple<int, uint8_t, IpAddr, IpAddr, std::vector<int32_t>>, ConnRecord*> firsts;
  std::vector<ConnRecord*> written;
  for (auto& [frame, w, i] : order) {
    ConnRecord& r = workers[w][i];
    if (r.kind != ConnRecord::kConnection) {
      const bool ip = r.kind == ConnRecord::kIpGroup;
      const auto key = std::make_tuple(int{r.kind}, r.proto, ip ? std::min(r.a, r.b) : IpAddr(),
                                       ip ? std::max(r.a, r.b) : IpAddr(), ip ? std::vector<int32_t>() : r.stack);
      auto [first, inserted] = firsts.emplace(key, &r);
      if (!inserted) {
        MergeInto(*first->second, r);
        continue;
      }
    }
    written.push_back(&r);
  }
  ReportWriter writer(options, nullptr);
  for (ConnRecord* r : written) writer.Write(*r);
  return writer.text();
}

std::string MergedInParallel(const std::vector<std::vector<ConnRecord>>& workers, const ReportOptions& options) {
  std::vector<WorkerReport> reports(workers.size());
  for (size_t w = 0; w < workers.size(); ++w)
    for (const ConnRecord& r : workers[w]) reports[w].records().push_back(r);
  ReportWriter writer(options, nullptr);
  WriteReportInParallel(reports, options, writer);
  return writer.text();
}

// Each worker's records in its own capture order, as a worker meets them.
void SortByFrame(std::vector<std::vector<ConnRecord>>& workers) {
  for (auto& records : workers)
    std::stable_sort(records.begin(), records.end(),
                     [](const ConnRecord& x, const ConnRecord& y) { return x.first_frame < y.first_frame; });
}

TEST(GroupMergeTest, NamesakesOfOtherWorkersMergeIntoTheFirstInCaptureOrder) {
  const Ids ids = RegisterNames();
  std::vector<std::vector<ConnRecord>> workers(3);
  // One pair seen by all three workers, the latest (worker 1) the other
  // way round and with a shallower stack, which the group does not take:
  // it shows the deepest.  Its first is worker 2's at frame 2.
  workers[0].push_back(IcmpGroup(5, 0xC0000201, 0x0A000002, 4, ids));
  workers[0].back().attributes.Add("icmp.note", "from-5", 5);
  workers[2].push_back(IcmpGroup(2, 0xC0000201, 0x0A000002, 1, ids));
  workers[2].back().attributes.Add("icmp.note", "from-2", 2);
  workers[1].push_back(IcmpGroup(9, 0x0A000002, 0xC0000201, 2, ids));
  workers[1].back().last_frame = 11;
  workers[1].back().stack = {ids.eth, ids.ip};
  // Frames without IP on two workers, the same frame on both: the lower
  // worker's is the first.
  for (size_t w : {1, 0}) {
    ConnRecord arp;
    arp.kind = ConnRecord::kFrameGroup;
    arp.first_frame = arp.last_frame = 3;
    arp.packets[0] = w + 1;
    arp.bytes[0] = 60 * (w + 1);
    arp.stack = {ids.eth, ids.arp};
    workers[w].push_back(arp);
  }
  workers[1].push_back(Connection(1, 0xC0000202, ids));
  workers[0].push_back(Connection(7, 0xC0000203, ids));
  SortByFrame(workers);
  ReportOptions options;
  const std::string merged = MergedInParallel(workers, options);
  EXPECT_EQ(merged, MergedOnOneThread(workers, options));
  EXPECT_EQ(merged,
            "TCP 192.0.2.2:40000 <-> 10.0.0.1:80 packets 3/3 bytes 300/300 [ETH IP TCP HTTP]\n"
            "ICMP 192.0.2.1 <-> 10.0.0.2 packets 5/2 bytes 490/196 [ETH IP ICMP] icmp.note=from-2 icmp.note=from-5\n"
            "- packets 3/0 bytes 180/0 [ETH ARP]\n"
            "TCP 192.0.2.3:40000 <-> 10.0.0.1:80 packets 3/3 bytes 300/300 [ETH IP TCP HTTP]\n");
}

// Enough groups that the merge and the formatting are shared by several
// threads, a third of the keys on two or three workers, connection lines
// among them, in text and in JSON.
TEST(GroupMergeTest, ManyGroupsOverManyThreadsGiveTheReportOfOneMerge) {
  const Ids ids = RegisterNames();
  std::mt19937 random(75077);
  constexpr unsigned kWorkers = 8;
  std::vector<std::vector<ConnRecord>> workers(kWorkers);
  uint64_t frame = 0;
  for (uint32_t pair = 0; pair < 30000; ++pair) {
    const uint32_t source = 0x0B000000 | static_cast<uint32_t>(random() & 0xFFFFFF);
    const unsigned seen_by = pair % 3 == 0 ? 1 + random() % 3 : 1;
    for (unsigned k = 0; k < seen_by; ++k) {
      frame += random() % 3;  // equal frames on several workers too
      const bool back = random() % 2;
      workers[random() % kWorkers].push_back(
          IcmpGroup(frame, back ? 0x0A000001 : source, back ? source : 0x0A000001, 1 + random() % 5, ids));
    }
    if (pair % 7 == 0) workers[random() % kWorkers].push_back(Connection(++frame, source, ids));
  }
  SortByFrame(workers);
  for (bool json : {false, true}) {
    ReportOptions options;
    options.json = json;
    const std::string merged = MergedInParallel(workers, options);
    const std::string expected = MergedOnOneThread(workers, options);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), '\n'), std::count(expected.begin(), expected.end(), '\n'));
    EXPECT_TRUE(merged == expected) << (json ? "json" : "text");
  }
}

}  // namespace
}  // namespace zorv
