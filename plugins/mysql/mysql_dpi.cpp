#include "mysql_dpi.h"

#include "mysql_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "framework/reverse_direction.h"
#include "zorv/runtime.h"

namespace zorv {

namespace mysql {

namespace {

constexpr uint64_t kFrameHeader = 7;

// New state for (state, kind of the packet just completed).
constexpr int32_t kTransitions[8][11] = {
    {7, 1, 1, 7, 7, 7, 7, 7, 7, 7, 7},
    {7, 7, 7, 3, 3, 2, 7, 7, 7, 7, 7},
    {7, 7, 7, 3, 3, 7, 7, 7, 7, 7, 7},
    {6, 7, 7, 7, 7, 7, 4, 4, 7, 7, 7},
    {7, 7, 7, 7, 7, 7, 7, 7, 5, 4, 7},
    {6, 7, 7, 7, 7, 7, 4, 4, 7, 7, 7},
    {6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6},
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
};

uint64_t Le24(const FlowBuffer& s, uint64_t at) {
  return s.At(at) | (uint64_t{s.At(at + 1)} << 8) | (uint64_t{s.At(at + 2)} << 16);
}

}  // namespace

FrameReader::~FrameReader() { EndInflation(); }

void FrameReader::EndInflation() {
  if (decompressor_ && inflation_) decompressor_->DestroyStream(inflation_);
  inflation_ = nullptr;
  decompressor_ = nullptr;
}

uint32_t FrameReader::PassThrough(FlowBuffer& stream, uint64_t& cursor) {
  pass_through_ = true;
  EndInflation();
  if (frame_end_ > stream.End()) {
    cursor = stream.End();
    return kMoreData;
  }
  cursor = frame_end_;
  return kComplete;
}

uint32_t FrameReader::Read(FlowBuffer& stream, uint64_t& cursor) {
  if (frame_end_ == 0) {
    if (cursor >= stream.End() || stream.End() - cursor < kFrameHeader) return kWait;
    frame_end_ = cursor + kFrameHeader + Le24(stream, cursor);
    uncompressed_length_ = static_cast<uint32_t>(Le24(stream, cursor + 4));
    inflated_ = 0;
    cursor += kFrameHeader;
    if (uncompressed_length_ != 0) {
      // Every frame is a deflate stream of its own.
      decompressor_ = InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor);
      inflation_ = decompressor_ ? decompressor_->CreateStream(nullptr, 0) : nullptr;
      if (!inflation_) pass_through_ = true;
    }
  }
  if (pass_through_) return PassThrough(stream, cursor);
  const uint64_t end = frame_end_ < stream.End() ? frame_end_ : stream.End();
  while (cursor < end) {
    const uint8_t* bytes = nullptr;
    uint64_t span = 0;
    if (!stream.GetSpan(cursor, &bytes, &span)) return PassThrough(stream, cursor);
    if (span > end - cursor) span = end - cursor;
    if (uncompressed_length_ == 0) {
      if (!packets_.Append(bytes, span)) return kNoMemory;
    } else {
      lyx::buffer<char> out;
      uint64_t produced = 0;
      if (!decompressor_->InflateStream(inflation_, bytes, span, out, produced)) return PassThrough(stream, cursor);
      // A frame yields no more than the length its header declares.
      if (produced > uncompressed_length_ - inflated_) return PassThrough(stream, cursor);
      inflated_ += produced;
      if (produced && !packets_.Append(out.data(), produced)) return kNoMemory;
    }
    cursor += span;
  }
  if (end != frame_end_) return kMoreData;
  EndInflation();
  return kComplete;
}

void FrameReader::Reset() {
  EndInflation();
  frame_end_ = 0;
  uncompressed_length_ = 0;
  inflated_ = 0;
  pass_through_ = false;
}

bool FrameReader::Tidy() {
  if (packets_.read_position >= packets_.End()) {
    packets_.Flush();
    return true;
  }
  return packets_.Sync();
}

}  // namespace mysql

MysqlDpi::MysqlDpi(MysqlInspector* owner)
    : owner_(owner),
      parsers_{mysql::PacketParser(owner, &capabilities_, &last_command_),
               mysql::PacketParser(owner, &capabilities_, &last_command_)} {}

uint32_t MysqlDpi::Stop(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  return StopReverseDirection(parent, conn);
}

uint32_t MysqlDpi::Finish(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (owner_ && owner_->AttributesWanted(*conn) && state_ != kTlsRequested) {
    if (parent) parent->RegisterCallback(conn, conn->GetDirection() & 1, static_cast<Inspector*>(this), Inspector::Data);
    return kKeepAttributes;
  }
  return Stop(parent, conn);
}

uint32_t MysqlDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (!owner_ || !owner_->AttributesWanted(*conn)) return Stop(parent, conn);
  FlowBuffer& stream = conn->DirectionBuffer();
  uint64_t cursor = stream.read_position < stream.Begin() ? stream.Begin() : stream.read_position;
  const bool client = (conn->GetDirection() & 1) == 0;
  const Outcome outcome = compressed_ ? InspectCompressed(parent, conn, stream, cursor, client)
                                                : InspectPackets(parent, conn, stream, cursor, client);
  if (outcome == kStop) return Stop(parent, conn);
  return Finish(parent, conn);
}

bool MysqlDpi::Completed(mysql::PacketParser& parser, bool client) {
  if (phase_ == kConnection) {
    const int32_t kind = parser.kind();
    state_ = (kind >= 0 && kind <= 10 && state_ >= 0 && state_ <= 7) ? mysql::kTransitions[state_][kind] : kAbandoned;
    if (state_ == kAbandoned) return false;
    if (state_ == kAuthenticated) {
      phase_ = (capabilities_ & mysql::kCompress) ? kCompressed : kCommand;
      // Once agreed, compression stays on for the rest of the connection,
      // also through the exchange of a change of user.
      if (phase_ == kCompressed) compressed_ = true;
    }
  } else if (parser.command() == 17) {
    // A change of user authenticates again.
    phase_ = kConnection;
    state_ = 3;
  }
  mysql::PacketParser& other = parsers_[client ? 1 : 0];
  if (phase_ == kConnection)
    other.SetConnectionHandler(state_);
  else if (client)
    other.SetResponseHandler(parser.command());
  parser.Reset(client);
  return true;
}

MysqlDpi::Outcome MysqlDpi::InspectPackets(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& stream,
                                           uint64_t& cursor, bool client) {
  mysql::PacketParser& parser = parsers_[client ? 0 : 1];
  while (cursor < stream.End()) {
    const uint32_t status = parser.Next(stream, cursor);
    if (status == mysql::kComplete) {
      if (!Completed(parser, client)) return kStop;
      continue;
    }
    if (status == mysql::kMoreData) {
      if (parser.packet_end() <= stream.End()) StopReverseDirection(parent, conn);
      break;
    }
    if (status == mysql::kWait) {
      // Only a packet whose header was read and that is wholly buffered
      // yet still incomplete ends the other direction's delivery.
      if (parser.packet_end() != 0 && parser.packet_end() <= stream.End()) StopReverseDirection(parent, conn);
      stream.read_position = cursor;
      if (!stream.Sync()) return kStop;
      return kGoOn;
    }
    if (status == mysql::kNoMemory) ThrowError(kErrorNoMemory);
    return kStop;
  }
  stream.read_position = cursor;
  return kGoOn;
}

MysqlDpi::Outcome MysqlDpi::InspectCompressed(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& stream,
                                              uint64_t& cursor, bool client) {
  mysql::FrameReader& reader = readers_[client ? 0 : 1];
  while (cursor < stream.End()) {
    const uint32_t status = reader.Read(stream, cursor);
    if (status == mysql::kComplete || status == mysql::kMoreData) {
      FlowBuffer& packets = reader.packets();
      uint64_t inner = packets.read_position < packets.Begin() ? packets.Begin() : packets.read_position;
      if (InspectPackets(parent, conn, packets, inner, client) == kStop) return kStop;
      if (!reader.Tidy()) return kStop;
      if (status == mysql::kMoreData) break;
      reader.Reset();
      continue;
    }
    if (status == mysql::kWait) {
      stream.read_position = cursor;
      if (!stream.Sync()) return kStop;
      return kGoOn;
    }
    if (status == mysql::kNoMemory) ThrowError(kErrorNoMemory);
    return kStop;
  }
  stream.read_position = cursor;
  return kGoOn;
}

}  // namespace zorv
