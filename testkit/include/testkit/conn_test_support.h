// Shared by the connection-table and connection-classifier tests: a
// connection object that counts how it was told of its end, a child that
// records the payload it is handed, and tuples.
#pragma once

#include <cstdint>
#include <string>

#include "framework/classify_conn.h"
#include "zorv/lyx/list.h"

namespace zorv::testing {

inline IpAddr Ip4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d);
}

inline Tuple MakeTuple(IpAddr src, uint16_t sport, IpAddr dst, uint16_t dport, uint8_t proto = 6) {
  Tuple t;
  t.src = src;
  t.dst = dst;
  t.sport = sport;
  t.dport = dport;
  t.proto = proto;
  return t;
}

struct CountingConn : ClassifyConn {
  void Closed() override { ++closed; }
  void Expired() override { ++expired; }
  void Close() override {
    ++closes;
    ClassifyConn::Close();
  }
  lyx::list_node_base* cache_position = nullptr;
  int closed = 0;
  int expired = 0;
  int closes = 0;
};

// Appends the bytes of every record it sees to the text of the record's
// direction and answers `answer`.
struct Recorder : Inspector {
  explicit Recorder(uint32_t a) : answer(a) {}
  uint32_t Inspect(ParentDpi* p, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent = p;
    uint8_t d = conn ? conn->GetDirection() : 0;
    if (packet.data && packet.offset <= packet.end)
      seen[d & 1].append(reinterpret_cast<const char*>(packet.data + packet.offset), packet.end - packet.offset);
    return answer;
  }
  void OnEvent(lyx::intrusive_ptr<Conn>&, int) override { ++events; }

  uint32_t answer;
  int calls = 0;
  int events = 0;
  ParentDpi* parent = nullptr;
  std::string seen[2];
};

}  // namespace zorv::testing
