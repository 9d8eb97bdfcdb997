// What murb tells about a capture: one record per connection (TCP and UDP
// connections; other IP packets, TCP and UDP ones outside connections
// included, grouped by protocol, address family and address pair; frames
// without IP grouped by protocol stack), in order of first packet, with
// packet and byte counts each way, the protocol stack and the attributes
// seen; then a summary by protocol and, when TCP segments were left out of
// connections for want of a handshake, a line that says how to follow them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zorv/types.h"

namespace zorv {

class Conn;

// One distinct value of an attribute and the frame it was first seen in.
struct AttributeValue {
  uint64_t frame = 0;
  std::string text;
};

struct ConnRecord {
  enum Kind : uint8_t { kConnection, kIpGroup, kFrameGroup };
  Kind kind = kConnection;
  uint64_t first_frame = 0;  // capture order of the first packet
  uint64_t last_frame = 0;   // and of the latest
  uint8_t proto = 0;
  bool v6 = false;
  IpAddr a, b;  // client, server
  uint16_t a_port = 0, b_port = 0;
  uint64_t packets[2] = {0, 0};  // a to b, b to a
  uint64_t bytes[2] = {0, 0};
  std::vector<int32_t> stack;  // protocol ids, lowest first
  int32_t current = 0;
  // attribute name -> distinct values, in the order first seen
  std::vector<std::pair<std::string, std::vector<AttributeValue>>> attributes;

  void AddAttribute(const std::string& name, std::string value, uint64_t frame);
};

// Collects the records of one worker thread.
class WorkerReport {
 public:
  // One packet classified; `conn` is the connection it ended in,
  // `classification_conn` the thread's connection of unclaimed packets.
  void Observe(uint64_t frame, Conn* conn, Conn* classification_conn, uint32_t wire_bytes);
  // A value dispatched while the current packet was handled.
  void Attribute(Conn* conn, const char* name, const uint8_t* value, uint64_t length);

  std::deque<ConnRecord>& records() { return records_; }
  // TCP segments the tcp layer kept out of connections.
  uint64_t tcp_outside() const { return tcp_outside_; }

 private:
  ConnRecord& RecordFor(uint64_t key, uint64_t frame, ConnRecord::Kind kind);
  void TakePending(uint64_t key, ConnRecord& record, uint64_t frame);

  std::deque<ConnRecord> records_;  // grows without moving what it holds
  std::vector<int32_t> stack_;
  std::unordered_map<uint64_t, size_t> by_conn_;                  // connection key -> record
  std::map<std::string, size_t> by_group_;                        // group key -> record
  std::unordered_map<uint64_t, std::vector<std::pair<std::string, std::string>>> pending_;
  uint64_t tcp_outside_ = 0;
};

struct ReportOptions {
  bool json = false;
  bool summary = true;
  uint64_t unclassified_frames = 0;  // of a link type the engine has no classifier for
  int link_type = 0;
  // TCP connections are picked up in the middle ("tcp.accept_nohandshake"):
  // segments outside connections are then no sign of a missed handshake.
  bool follows_midstream_tcp = false;
};

// Merges the workers' records in capture order and writes them.
void WriteReport(std::vector<WorkerReport>& workers, const ReportOptions& options, std::FILE* out);

// How a protocol number reads in the report ("TCP", "ICMP", "IP/132").
std::string TransportName(uint8_t proto);

}  // namespace zorv
