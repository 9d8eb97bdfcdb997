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
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "attribute_list.h"
#include "record_index.h"
#include "report_output.h"
#include "zorv/types.h"

namespace zorv {

class Conn;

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
  // every value of every attribute, in the order seen (AttributeList)
  AttributeList attributes;
};

// Where an end falls in the streamed report (--stream): by the capture
// time of the end; at equal times, idle ends (frame 0: an idle connection
// ends the moment it becomes idle, whichever packet or tick finds it)
// before the ends a frame brought, in frame order (the frame's capture
// index + 1; a tick counts as the frame after the last one read).  Both
// parts are the same for any number of workers.  A worker's watermark is a
// mark too: every record it ends later falls at or after it.
struct StreamMark {
  uint64_t ms = 0;
  uint64_t frame = 0;
  auto operator<=>(const StreamMark&) const = default;
};

// A connection's record once the connection has ended (--stream), with
// where its end falls.
struct EndedRecord {
  StreamMark end;
  ConnRecord record;
};

// An ended record's line, formatted on its worker (or the record, left
// to the writer to format), with what orders it: its end, then its first
// frame.
struct StreamedLine {
  StreamMark end;
  uint64_t first_frame = 0;
  std::string text;
  std::unique_ptr<ConnRecord> record;
};

class ReportWriter;
struct ReportOptions;

// What a streaming worker hands to the writer: its ended records' lines,
// and the capture time up to which it has handed on every record that
// ended before it.  With several workers, each formats its lines with
// `lines`, whose summary counts them (read once the worker has stopped):
// the one thread that writes them all would not keep up.  A lone worker
// leaves them to that thread, which has time for them.
struct StreamQueue {
  enum Formatting { kOnWorker, kOnWriter };
  explicit StreamQueue(const ReportOptions& options, Formatting formatting = kOnWorker);
  ~StreamQueue();
  std::mutex mutex;
  // Both under the mutex: what the writer takes at once is every record
  // that ends before the watermark it reads.
  std::vector<StreamedLine> ended;
  StreamMark watermark;
  std::unique_ptr<ReportWriter> lines;  // null: kOnWriter
};

// Collects the records of one worker thread.
class WorkerReport {
 public:
  // --stream: connection records leave the report when their connection
  // ends (Ended, then FinishEnded after the packet) for `queue`.
  void StartStreaming(std::shared_ptr<StreamQueue> queue);
  bool streaming() const { return queue_ != nullptr; }
  // A connection table ended the connection of `key` at `end_ms`, by idle
  // expiry (`idle`) or while frame `frame` was handled.
  void Ended(uint64_t key, uint64_t end_ms, bool idle, uint64_t frame);
  // Hands the records of the connections ended so far to the queue (after
  // the packet that ended them has been observed).
  void FinishEnded();
  // Every record that ends before `mark` is in the queue: the capture time
  // has reached mark.ms, and the frames before mark.frame are handled.
  void SetWatermark(StreamMark mark);
  // The capture is over: the records still open join records().
  void StopStreaming();
  // Groups ended early because the process was over its memory ceiling.
  uint64_t groups_evicted() const { return groups_evicted_; }

  // One packet classified; `conn` is the connection it ended in,
  // `classification_conn` the thread's connection of unclaimed packets.
  void Observe(uint64_t frame, Conn* conn, Conn* classification_conn, uint32_t wire_bytes);
  // A value dispatched while the current packet was handled.
  void Attribute(Conn* conn, const char* name, const uint8_t* value, uint64_t length);

  std::deque<ConnRecord>& records() { return records_; }
  // Once the records are formatted: frees what finds a record by
  // connection, group or pending value, on the thread that filled it.
  void FreeLookups();
  // TCP segments the tcp layer kept out of connections.
  uint64_t tcp_outside() const { return tcp_outside_; }

 private:
  ConnRecord& RecordFor(uint64_t key, uint64_t frame, ConnRecord::Kind kind);
  ConnRecord* ConnectionRecord(uint64_t key);
  void TakePending(uint64_t key, ConnRecord& record, uint64_t frame);

  std::deque<ConnRecord> records_;  // grows without moving what it holds
  std::vector<int32_t> stack_;
  RecordIndex by_conn_;  // connection key -> record
  // Groups are found by their addresses (IP groups) or their stack (frames
  // without IP) at every packet: binary keys.
  struct IpGroupKey {
    uint64_t low_hi, low_lo, high_hi, high_lo;  // the two addresses, the lower first
    uint8_t proto;
    bool v6;
    bool operator==(const IpGroupKey& o) const {
      return low_hi == o.low_hi && low_lo == o.low_lo && high_hi == o.high_hi && high_lo == o.high_lo &&
             proto == o.proto && v6 == o.v6;
    }
  };
  struct IpGroupKeyHash {
    size_t operator()(const IpGroupKey& k) const;
  };
  struct StackHash {
    size_t operator()(const std::vector<int32_t>& stack) const;
  };
  std::unordered_map<IpGroupKey, size_t, IpGroupKeyHash> by_ip_group_;    // -> record
  // --stream: the open IP groups, least recently seen first.
  struct OpenGroup {
    IpGroupKey key;
    ConnRecord record;
  };
  std::list<OpenGroup> group_order_;
  std::unordered_map<IpGroupKey, std::list<OpenGroup>::iterator, IpGroupKeyHash> open_groups_;
  std::vector<EndedRecord> ended_groups_;  // not yet handed to the queue
  int64_t memory_limit_ = 0;               // "conn.memory_limit" in bytes; 0: none
  uint64_t groups_evicted_ = 0;
  ConnRecord& StreamedGroup(const IpGroupKey& key, uint64_t frame, bool& inserted);
  void EndGroup(std::list<OpenGroup>::iterator at, StreamMark end);
  std::unordered_map<std::vector<int32_t>, size_t, StackHash> by_frame_group_;  // stack -> record
  int32_t tcp_id_ = -1;  // the TCP protocol's id, looked up at the first group packet
  // Values dispatched during the current packet, by connection key, until
  // the packet's record (or a later packet's) takes them.
  std::unordered_map<uint64_t, AttributeList> pending_;
  uint64_t tcp_outside_ = 0;
  // --stream: the records of connections still open, and those ended
  // during the current packet.
  std::shared_ptr<StreamQueue> queue_;
  std::unordered_map<uint64_t, ConnRecord> open_;
  std::vector<std::pair<uint64_t, StreamMark>> ended_;  // key, end
  StreamMark tick_;                                     // the last watermark
};

struct ReportOptions {
  bool json = false;
  bool summary = true;
  uint64_t unclassified_frames = 0;  // of a link type the engine has no classifier for
  int link_type = 0;
  // Of a file whose interfaces differ in link type: the unclassified
  // frames by link type, in its order (instead of link_type's count).
  std::vector<std::pair<int, uint64_t>> unclassified_links;
  // TCP connections are picked up in the middle ("tcp.accept_nohandshake"):
  // segments outside connections are then no sign of a missed handshake.
  bool follows_midstream_tcp = false;
  // Records longer than the capture's snapshot length (read whole), and
  // that length (kMixedSnapshotLengths when it differs between interfaces).
  uint64_t over_snapshot = 0;
  uint32_t snapshot = 0;
  static constexpr uint32_t kMixedSnapshotLengths = UINT32_MAX;
};

// Writes records one by one and the summary at the end.  Without a file,
// the lines collect in text() and the summary counts them all the same.
class NameCache;
class ReportWriter {
 public:
  ReportWriter(const ReportOptions& options, std::FILE* out);
  ~ReportWriter();
  void Write(const ConnRecord& r);
  // Lines another writer formatted, and what its summary counted.
  void WriteLines(const char* text, size_t length);
  void AddSummary(const ReportWriter& other);
  std::string& text() { return text_; }
  const ReportOptions& options() const { return options_; }
  // The summary and the advice about TCP packets outside connections.
  void Finish(std::vector<WorkerReport>& workers);
  // Hands what is buffered to the file; false once a write of the report
  // failed (write_error() says why), after which nothing more is written.
  bool Flush() { return output_.Flush(); }
  bool failed() const { return output_.failed(); }
  int write_error() const { return output_.error(); }

 private:
  struct SummaryRow {
    uint64_t connections = 0;
    uint64_t packets = 0;
    uint64_t bytes = 0;
  };
  // A line for the report, or for standard error where a JSON report holds
  // objects only.
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const ReportOptions& options_;
  std::FILE* out_;
  ReportOutput output_;
  std::map<std::string, SummaryRow> summary_;
  std::unique_ptr<NameCache> names_;
  std::string line_;
  std::string summary_key_;
  std::string text_;
};

// What makes two groups of different workers one group of the report:
// the protocol, family and two addresses (either way round) of an IP
// group, the stack's names of a group of frames without IP.  Equal groups
// have equal hashes.  MergeInto merges `from` into `into` as one worker
// would have counted them.
uint64_t GroupHash(const ConnRecord& r);
bool SameGroup(const ConnRecord& x, const ConnRecord& y);
void MergeInto(ConnRecord& into, ConnRecord& from);

// Merges the workers' records in capture order, groups merged over
// workers, and writes them and the summary (WriteReportInParallel).
void WriteReport(std::vector<WorkerReport>& workers, const ReportOptions& options, std::FILE* out);

// How a protocol number reads in the report ("TCP", "ICMP", "IP/132").
std::string TransportName(uint8_t proto);

}  // namespace zorv
