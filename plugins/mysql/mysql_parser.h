// The packet parser of one direction of a followed MySQL connection: reads
// the 4-byte packet header and runs the handler of the message the
// connection expects, reporting its fields as "mysql." attributes.  A
// handler may stop part-way through a packet when the rest is not buffered
// and go on from the same field with the next call.
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;
class MysqlInspector;

namespace mysql {

// What a handler (and Next) tells the driver.
enum ParseStatus : uint32_t {
  kComplete = 0,    // the packet is done, the cursor at its end
  kMoreData = 1,    // everything buffered was read; the packet goes on
  kWait = 2,        // a field is not wholly buffered: keep the bytes
  kMalformed = 3,
  kNoMemory = 5,
};

// Packet kinds the connection-phase handlers report.
enum PacketKind : int32_t {
  kKindOk = 0,
  kKindGreeting = 1,
  kKindResponse41 = 3,
  kKindResponse320 = 4,
  kKindTlsRequest = 5,
  kKindAuthSwitch = 6,
  kKindSwitchResponse = 8,
  kKindMoreData = 9,
  kKindErr = 10,
  kKindNone = 11,
};

constexpr int32_t kNoCommand = 253;
constexpr uint32_t kSkipRest = 255;

// Capability flags.
enum Capability : uint32_t {
  kConnectWithDb = 0x8,
  kCompress = 0x20,
  kProtocol41 = 0x200,
  kSsl = 0x800,
  kTransactions = 0x2000,
  kSecureConnection = 0x8000,
  kPluginAuth = 0x80000,
  kConnectAttrs = 0x100000,
  kLenEncAuthData = 0x200000,
};

class PacketParser {
 public:
  using Handler = uint32_t (PacketParser::*)(FlowBuffer& stream, uint64_t& cursor);

  PacketParser(const MysqlInspector* attributes, uint32_t* capabilities, int32_t* last_command)
      : attributes_(attributes), capabilities_(capabilities), last_command_(last_command) {}

  // Reads the header of a new packet when none is open, then runs the
  // handler (or skips the rest of the packet).
  uint32_t Next(FlowBuffer& stream, uint64_t& cursor);
  // After a complete packet; a client parser then expects a command.
  void Reset(bool client);
  // The handler for the next packet, by connection-phase state and by the
  // client's command (for the server's parser).
  void SetConnectionHandler(int32_t state);
  void SetResponseHandler(int32_t command);

  int32_t kind() const { return kind_; }
  int32_t command() const { return command_; }
  uint64_t packet_end() const { return packet_end_; }
  uint32_t sub_state() const { return sub_state_; }

  // Handlers, each (stream, cursor) -> parse status.
  uint32_t ParseGreeting(FlowBuffer& s, uint64_t& c);
  uint32_t ParseHandshakeResponse(FlowBuffer& s, uint64_t& c);
  uint32_t ParseAuthResult(FlowBuffer& s, uint64_t& c);
  uint32_t ParseOk(FlowBuffer& s, uint64_t& c);
  uint32_t ParseErr(FlowBuffer& s, uint64_t& c);
  uint32_t ParseEof(FlowBuffer& s, uint64_t& c);
  uint32_t ParseAuthSwitchRequest(FlowBuffer& s, uint64_t& c);
  uint32_t ParseAuthMoreData(FlowBuffer& s, uint64_t& c);
  uint32_t ParseAuthSwitchResponse(FlowBuffer& s, uint64_t& c);
  uint32_t ParseCommand(FlowBuffer& s, uint64_t& c);
  uint32_t ParseInitDb(FlowBuffer& s, uint64_t& c);
  uint32_t ParseQuery(FlowBuffer& s, uint64_t& c);
  uint32_t ParseCreateDb(FlowBuffer& s, uint64_t& c);
  uint32_t ParseDropDb(FlowBuffer& s, uint64_t& c);
  uint32_t ParseChangeUser(FlowBuffer& s, uint64_t& c);
  uint32_t ParseStmtPrepare(FlowBuffer& s, uint64_t& c);
  uint32_t ParseCommandResponse(FlowBuffer& s, uint64_t& c);
  uint32_t SkipPacket(FlowBuffer& s, uint64_t& c);
  uint32_t RejectPacket(FlowBuffer& s, uint64_t& c);

  // Field readers, bounded by the packet end (3) and then by what is
  // buffered (2).  They move the cursor only over a field read whole.
  uint32_t ReadNulString(FlowBuffer& s, uint64_t& c, uint32_t index);
  uint32_t ReadRest(FlowBuffer& s, uint64_t& c, uint32_t index);
  uint32_t ReadFixed(FlowBuffer& s, uint64_t& c, uint64_t n, uint32_t index, int32_t more = 0);
  uint32_t ReadLenEncInt(const FlowBuffer& s, uint64_t& c, uint64_t& value) const;
  uint32_t ReadLenEncString(const FlowBuffer& s, uint64_t& c, uint64_t& start, uint64_t& length) const;

 private:
  uint64_t Limit(const FlowBuffer& s) const;
  // Moves the cursor over n bytes that must lie inside the packet.
  bool Skip(uint64_t& c, uint64_t n) const;
  // The leading type byte of a packet: consumed, the handler chosen and run.
  uint32_t RunByType(FlowBuffer& s, uint64_t& c, Handler chosen);
  // Key and value pairs up to the packet end, for a family.
  uint32_t ReadConnectAttrs(FlowBuffer& s, uint64_t& c, uint32_t family);
  uint32_t Done(uint64_t c) const { return c == packet_end_ ? kComplete : kMalformed; }
  void Dispatch(FlowBuffer& s, uint32_t index, uint64_t start, uint64_t length, int32_t more = 0) const;

  const MysqlInspector* attributes_;
  uint32_t* capabilities_;
  int32_t* last_command_;
  Handler handler_ = &PacketParser::ParseGreeting;
  uint64_t packet_end_ = 0;
  uint32_t sub_state_ = 0;
  int32_t kind_ = kKindNone;
  int32_t command_ = kNoCommand;
};

}  // namespace mysql
}  // namespace zorv
