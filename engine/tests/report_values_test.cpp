// Attribute values in the report: every value a subscriber received is in
// its connection's line and JSON, repeated ones too, in order, whatever
// else a packet carried; the bounds a record keeps to are marked (a value
// cut short with its full length, a name's values left out with their
// count); and the groups of several workers merge into the values one
// worker would have listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "report.h"
#include "zorv/conn.h"

namespace zorv {
namespace {

struct Value {
  std::string name;
  std::string bytes;
};

ConnRecord TcpRecord() {
  ConnRecord r;
  r.proto = 6;
  r.a = IpAddr(0, 0x0A000002);
  r.b = IpAddr(0, 0xC0000250);
  r.a_port = 40000;
  r.b_port = 80;
  r.packets[0] = 1;
  return r;
}

std::string Line(const ConnRecord& r, bool json) {
  ReportOptions options;
  options.json = json;
  ReportWriter writer(options, nullptr);
  writer.Write(r);
  std::string line = writer.text();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// What follows the stack in a text line, and the attributes (and what was
// left out) of a JSON line.
std::string TextValues(const ConnRecord& r) {
  const std::string line = Line(r, false);
  return line.substr(line.find(']') + 1);
}
std::string JsonValues(const ConnRecord& r) {
  const std::string line = Line(r, true);
  return line.substr(line.find("\"attributes\""));
}

// Values dispatched during one packet of a connection, then the packet.
ConnRecord Observed(const std::vector<std::vector<Value>>& packets) {
  WorkerReport report;
  Conn conn;
  uint64_t frame = 0;
  for (const auto& packet : packets) {
    for (const Value& v : packet)
      report.Attribute(&conn, v.name.c_str(), reinterpret_cast<const uint8_t*>(v.bytes.data()), v.bytes.size());
    report.Observe(frame++, &conn, nullptr, 60);
  }
  EXPECT_EQ(report.records().size(), 1u);
  return report.records().empty() ? ConnRecord{} : std::move(report.records().front());
}

std::vector<Value> Many(const std::string& name, const std::string& bytes, size_t n) {
  return std::vector<Value>(n, Value{name, bytes});
}

std::string Joined(const std::string& name, const std::string& bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += " " + name + "=" + bytes;
  return out;
}

struct LineCase {
  const char* what;
  std::vector<std::vector<Value>> packets;
  std::string text;  // after the stack
  std::string json;  // from "attributes"
};

TEST(ReportValuesTest, EveryValueReachesTheLineInOrderWithTheBoundsMarked) {
  const std::string url = "/watch?v=abc";
  const std::string long_url = "/" + std::string(699, 'x');
  const std::string kept = long_url.substr(0, AttributeList::kMaxValueBytes);
  const size_t bound = AttributeList::kMaxValuesPerName;
  std::vector<Value> params = Many("youtube.fexp", "1", 200);
  params.push_back({"youtube.video_id", "abc"});
  std::vector<std::vector<Value>> requests(bound + 2, {{"http.request.url", url}});
  requests.back().push_back({"http.response.code", "200"});
  const std::vector<LineCase> cases = {
      {"three equal requests",
       {{{"http.request.url", url}}, {{"http.response.code", "200"}}, {{"http.request.url", url}},
        {{"http.response.code", "200"}}, {{"http.request.url", url}}, {{"http.response.code", "200"}}},
       Joined("http.request.url", url, 3) + Joined("http.response.code", "200", 3),
       "\"attributes\":{\"http.request.url\":[\"" + url + "\",\"" + url + "\",\"" + url +
           "\"],\"http.response.code\":[\"200\",\"200\",\"200\"]}}"},
      {"a value after 200 others of one packet", {params},
       Joined("youtube.fexp", "1", 200) + " youtube.video_id=abc", ""},
      {"a value cut short", {{{"http.request.url", long_url}}},
       " http.request.url=" + kept + "[cut: 512 of 700 bytes]",
       "\"attributes\":{\"http.request.url\":[{\"value\":\"" + kept + "\",\"length\":700}]}}"},
      {"binary bytes", {{{"tcp.data", std::string("\x00\x01", 2)}, {"tcp.data", std::string("\x00\x01", 2)}}},
       " tcp.data=0x0001 tcp.data=0x0001", "\"attributes\":{\"tcp.data\":[\"0x0001\",\"0x0001\"]}}"},
      {"values past a name's bound", requests,
       Joined("http.request.url", url, bound) + " [http.request.url: 2 more values left out] http.response.code=200",
       ""},
  };
  for (const LineCase& c : cases) {
    const ConnRecord r = Observed(c.packets);
    EXPECT_EQ(TextValues(r), c.text) << c.what;
    if (!c.json.empty()) EXPECT_EQ(JsonValues(r), c.json) << c.what;
  }
}

TEST(ReportValuesTest, JsonCountsTheValuesLeftOutByName) {
  const size_t bound = AttributeList::kMaxValuesPerName;
  const ConnRecord r = Observed({Many("dns.query", "a.example", bound + 7), {{"dns.answer", "192.0.2.1"}}});
  const std::string json = Line(r, true);
  EXPECT_NE(json.find("\"dns.answer\":[\"192.0.2.1\"]}"), std::string::npos) << json.substr(json.size() - 120);
  const std::string end = "]},\"left_out\":{\"dns.query\":7}}";
  EXPECT_EQ(json.substr(json.size() - end.size()), end);
}

// A group of packets outside connections whose packets went to several
// workers merges into the values one worker would have kept, whatever the
// split, the bound of a name included.
TEST(ReportValuesTest, GroupsOfSeveralWorkersMergeIntoTheValuesOfOne) {
  std::mt19937 random(7);
  const size_t bound = AttributeList::kMaxValuesPerName;
  for (int round = 0; round < 20; ++round) {
    const size_t workers = 2 + round % 3;
    const size_t values = round % 2 ? bound + 50 : 40;
    ConnRecord one = TcpRecord();
    one.kind = ConnRecord::kIpGroup;
    std::vector<ConnRecord> parts(workers, one);
    size_t headers = 0;
    for (size_t frame = 0; frame < values; ++frame) {
      const std::string name = frame % 5 == 0 ? "icmp.type" : "ip.hdr";
      const std::string value = std::to_string(frame % 3);
      headers += name == "ip.hdr";
      one.attributes.Add(name, value, frame);
      parts[random() % workers].attributes.Add(name, value, frame);
    }
    for (size_t w = 1; w < workers; ++w) MergeInto(parts[0], parts[w]);
    const std::string merged = TextValues(parts[0]);
    EXPECT_EQ(merged, TextValues(one)) << "round " << round;
    size_t shown = 0;
    for (size_t at = 0; (at = merged.find(" ip.hdr=", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, std::min(headers, bound)) << "round " << round;
    if (headers > bound)
      EXPECT_NE(merged.find("[ip.hdr: " + std::to_string(headers - bound) + " more values left out]"), std::string::npos);
  }
}

}  // namespace
}  // namespace zorv
