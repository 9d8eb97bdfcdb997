// The per-connection driver of a followed MySQL connection: the packet
// parsers of both directions, the connection-phase state machine (greeting,
// login, authentication exchange) and, once compression was agreed, the
// compressed frames whose payload the parsers read from a stream of their
// own.
#pragma once

#include <cstdint>

#include "mysql_parser.h"
#include "zorv/decompressor.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {

class MysqlInspector;

namespace mysql {

// The compressed frames of one direction.  Each frame's payload, inflated
// or sent as it stands, is appended to `packets`, where the packet parser
// reads it, so that a packet may span frames.
class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Reads the frame at the cursor: 0 the frame is done, 1 part of it was
  // read, 2 the frame header is not buffered yet, 5 out of memory.
  uint32_t Read(FlowBuffer& stream, uint64_t& cursor);
  // After a whole frame.
  void Reset();
  // Frees what the parser has read from `packets` and keeps the rest.
  // False when the rest cannot be kept.
  bool Tidy();

  FlowBuffer& packets() { return packets_; }
  uint64_t frame_end() const { return frame_end_; }
  bool pass_through() const { return pass_through_; }

 private:
  // Skips the frame's bytes without parsing them.
  uint32_t PassThrough(FlowBuffer& stream, uint64_t& cursor);
  void EndInflation();

  FlowBuffer packets_;
  Decompressor::Stream* inflation_ = nullptr;
  Decompressor* decompressor_ = nullptr;
  uint64_t frame_end_ = 0;
  uint32_t uncompressed_length_ = 0;
  uint64_t inflated_ = 0;  // bytes this frame has yielded so far
  bool pass_through_ = false;
};

}  // namespace mysql

class MysqlDpi : public Inspector {
 public:
  enum Phase : uint32_t { kConnection = 0, kCommand = 1, kCompressed = 2 };
  enum State : int32_t { kAbandoned = 7, kTlsRequested = 2, kAuthenticated = 6 };

  explicit MysqlDpi(MysqlInspector* owner);
  ~MysqlDpi() override = default;

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  uint32_t phase() const { return phase_; }
  int32_t state() const { return state_; }
  bool compressed() const { return compressed_; }
  uint32_t capabilities() const { return capabilities_; }
  const mysql::FrameReader& reader(bool client) const { return readers_[client ? 0 : 1]; }

 private:
  enum Outcome { kGoOn, kStop };

  // Packets straight on `stream` from the cursor; kStop ends the following.
  Outcome InspectPackets(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& stream, uint64_t& cursor,
                         bool client);
  Outcome InspectCompressed(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& stream,
                            uint64_t& cursor, bool client);
  // Asks for the direction's next data, or ends the following.
  uint32_t Finish(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  uint32_t Stop(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  // What the packet just completed does to the state and to the handler of
  // the other side; false when the connection is abandoned.
  bool Completed(mysql::PacketParser& parser, bool client);

  lyx::intrusive_ptr<MysqlInspector> owner_;
  mysql::FrameReader readers_[2];
  uint32_t capabilities_ = 0;
  int32_t last_command_ = mysql::kNoCommand;
  mysql::PacketParser parsers_[2];
  uint32_t phase_ = kConnection;
  int32_t state_ = 0;
  bool compressed_ = false;  // frames are read from here on
};

}  // namespace zorv
