// The per-connection follower of a TDS connection: a packet parser per
// direction (client requests: pre-login options, SQL batch text, procedure
// calls; server results: pre-login answer and the token stream) and the
// facts both parsers share.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {

class FlowBuffer;
class TdsInspector;

namespace tds {

enum ParseStatus : uint32_t {
  kComplete = 0,
  kMoreData = 1,
  kWait = 2,
  kMalformed = 3,
  kNotFollowable = 4,
  kNoMemory = 5,
};

// What the two parsers of a connection share.
struct SharedFacts {
  uint32_t version_class = 0;     // from the login acknowledgement, 3 to 7
  uint32_t last_client_type = 0;  // type of the latest packet other than a result
  bool prelogin = false;          // that packet was a pre-login
};

// The class of a login acknowledgement's TDS version, 0 when unknown.
uint32_t VersionClass(uint32_t version);

class PacketParser {
 public:
  PacketParser(const TdsInspector* attributes, SharedFacts* facts, bool client)
      : attributes_(attributes), facts_(facts), client_(client) {}

  uint32_t Next(FlowBuffer& s, uint64_t& c);
  // After a complete packet; a message that goes on in the next packet
  // keeps its sub-state.
  void Reset();

  uint64_t packet_end() const { return packet_end_; }
  uint32_t sub_state() const { return sub_state_; }

 private:
  uint64_t Limit(const FlowBuffer& s) const;
  uint32_t SkipPacket(const FlowBuffer& s, uint64_t& c);
  uint32_t SkipAllHeaders(const FlowBuffer& s, uint64_t& c);
  uint32_t ParseSqlBatch(FlowBuffer& s, uint64_t& c);
  uint32_t ParseRpc(FlowBuffer& s, uint64_t& c);
  uint32_t ParseTabularResult(FlowBuffer& s, uint64_t& c);
  uint32_t ParsePrelogin(FlowBuffer& s, uint64_t& c);
  uint32_t ParseTokens(FlowBuffer& s, uint64_t& c);
  // The token at the cursor, whole inside the packet; its body range.
  uint32_t TokenBody(const FlowBuffer& s, uint64_t c, uint64_t& body, uint64_t& end) const;
  uint32_t ParseEnvChange(FlowBuffer& s, uint64_t& c);
  uint32_t ParseError(FlowBuffer& s, uint64_t& c);
  uint32_t ParseLoginAck(FlowBuffer& s, uint64_t& c);
  // A counted UCS-2 text at `at` (count of `width` bytes) inside [at, end):
  // dispatched; the position after it, or 0 when it does not fit.
  uint64_t DispatchText(FlowBuffer& s, uint64_t at, unsigned width, uint64_t end, uint32_t index) const;
  void Dispatch(FlowBuffer& s, uint32_t index, uint64_t start, uint64_t length, int32_t more = 0) const;

  const TdsInspector* attributes_;
  SharedFacts* facts_;
  bool client_;
  uint64_t packet_end_ = 0;
  int32_t type_ = 0;
  uint32_t sub_state_ = 0;
  bool end_of_message_ = true;
};

}  // namespace tds

class TdsDpi : public Inspector {
 public:
  explicit TdsDpi(TdsInspector* owner);
  ~TdsDpi() override = default;

  InspectFn Inspect;

  const tds::SharedFacts& facts() const { return facts_; }

 private:
  lyx::intrusive_ptr<TdsInspector> owner_;
  tds::SharedFacts facts_;
  tds::PacketParser parsers_[2];
};

}  // namespace zorv
