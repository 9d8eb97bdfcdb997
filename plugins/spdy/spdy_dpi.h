// The parser of one cleartext SPDY connection: follows the frames of both
// directions, keeps a table of the open streams, inflates every header
// block (one compression stream per direction, preset with the SPDY
// version 3 dictionary), publishes the spdy.* attributes and lets the HTTP
// header rules of the other plug-ins look at the first client stream and
// the first pushed stream.  Towards the children of those rules it is an
// HTTP connection: their parent, answering IWebParent from the header
// block being handed off.
#pragma once

#include <cstdint>

#include "zorv/decompressor.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_header.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/parent_dpi.h"
#include "framework/trie.h"
#include "framework/web/web_dpi.h"

namespace zorv {

class Conn;

namespace spdy {

// Sub-tag of everything the plug-in allocates.
inline constexpr uint16_t kMemTag = 14;

// The thread instance's attribute set: the subscribed request and response
// header names, and the ids of the four single attributes (0: nobody
// listens).
struct SpdyAttributes {
  using NameTrie = trie<int, char_traits_nocase, 1>;

  NameTrie request_names;
  NameTrie response_names;
  int32_t request_header = 0;
  int32_t request_body = 0;
  int32_t response_header = 0;
  int32_t response_body = 0;

  bool HasSubscribers() const {
    return !request_names.empty() || !response_names.empty() || request_header != 0 || request_body != 0 ||
           response_header != 0 || response_body != 0;
  }
  // The member check of "spdy.request.header." and "spdy.response.header.":
  // a header name of '!'..'~' of at least one byte, ':' only as its first
  // character (pseudo-headers such as ":host").
  static bool ValidName(const char* name);
};

// The frame being read in one direction.  Offsets are stream offsets of the
// direction's flow buffer; frame_end 0 means that no frame is begun.
struct SpdyFrameState {
  uint64_t payload_start = 0;
  uint64_t frame_end = 0;
  uint32_t stream_id = 0;
  int32_t type = 0;
  uint16_t version = 0;  // of the direction's first control frame
  uint8_t fin = 0;
  uint8_t unidirectional = 0;
  Decompressor::Stream* compression = nullptr;  // lives as long as the connection

  // Between frames: the version and the compression stream stay.
  void ResetFrame() {
    payload_start = 0;
    frame_end = 0;
    stream_id = 0;
    type = 0;
    fin = 0;
    unidirectional = 0;
  }
};

struct SpdyStream {
  uint8_t request_direction = 0;
  uint8_t response_started = 0;
  uint8_t closed[2] = {0, 0};  // that direction has sent its last frame
};

// An inflated name/value block: its entries point into `buffer`.
struct SpdyHeaderBlock {
  enum Kind : uint32_t { kNone = 0, kRequest = 1, kResponse = 2, kPushed = 3 };

  KeyValueHeader header{0};
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t kind = kNone;
};

class SpdyDpi : public Inspector, public ParentDpi, public IWebParent {
 public:
  using StreamTable = lyx::hash_map<uint32_t, SpdyStream>;
  static constexpr uint64_t kMaxStreams = 128;
  // Results of the frame steps.
  enum Step : uint32_t {
    kFrameDone = 0,
    kFrameContinues = 1,  // consumed up to the end of the buffer
    kNeedWhole = 2,       // keep the bytes until the frame is buffered whole
    kFramingError = 3,
    kStreamError = 4,
    kNoMemory = 5,
  };
  enum FrameType : int32_t {
    kData = 0,
    kSynStream = 1,
    kSynReply = 2,
    kRstStream = 3,
    kSettings = 4,
    kNoop = 5,
    kPing = 6,
    kGoAway = 7,
    kHeaders = 8,
    kWindowUpdate = 9,
    kCredential = 10,
  };

  SpdyDpi(int32_t protocol_id, const lyx::intrusive_ptr<KeyValueRuleStore>& http_rules,
          const SpdyAttributes* attributes);
  ~SpdyDpi() override;

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Parses the SPDY version 3 name/value block in [start, end) of the
  // buffer into `block` (entries appended in block order; an entry that
  // cannot be allocated is left out).  Every length is compared with the
  // bytes that remain, so no sum can wrap.  False when a length runs past
  // the block (the entries read so far stay).  A block of zero pairs keeps
  // kind kNone.
  static bool ParseNameValueBlock(SpdyHeaderBlock& block, FlowBuffer& buffer, uint64_t start, uint64_t end,
                                  uint32_t kind);
  // End of the host part of a ":host" value [start, end): cut at a port
  // (':' among the last seven characters, followed by digits only), then
  // without one trailing dot.
  static uint64_t HostEnd(const FlowBuffer& buffer, uint64_t start, uint64_t end);

  // ---- IAdapt / ParentDpi ----
  // No callback is ever pending (the IAdapt defaults): a hand-off with an
  // empty chain answers kDone.
  void* GetInterface(uint32_t id) override;
  void AddCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                   uint32_t event) override;
  int32_t GetProtocolId() override { return protocol_id_; }

  // ---- IWebParent ----
  bool GetMethod(FlowString& out) override { return GetHeader(":method", out); }
  bool GetUri(FlowString& out) override { return GetHeader(":path", out); }
  bool GetVersion(FlowString& out) override { return GetHeader(":version", out); }
  bool GetStatusCode(FlowString& out) override { return GetHeader(":status", out); }
  bool GetHeader(const char* name, FlowString& out) override;
  bool GetBody(lyx::intrusive_ptr<Conn> conn, FlowString& out, bool& more) override;
  uint32_t GetTransactionNumber(uint8_t direction) override;
  int32_t IsResponse(uint8_t direction) override;
  bool GetHeaders(KeyValueHeader*& out) override;

  uint32_t state_word() const { return state_word_; }
  const StreamTable& streams() const { return streams_; }
  const SpdyFrameState& frame_state(uint8_t direction) const { return frames_[direction & 1]; }

 private:
  struct Packet {
    ParentDpi* parent;
    PktInfo& packet;
    Tuple& tuple;
    lyx::intrusive_ptr<Conn>& conn;
  };

  uint32_t ReadFrameHeader(FlowBuffer& b, SpdyFrameState& f, uint64_t& pos);
  uint32_t ProcessFrame(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos);
  uint32_t ProcessData(FlowBuffer& b, SpdyFrameState& f, uint64_t& pos);
  uint32_t ProcessSynStream(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos);
  uint32_t ProcessReply(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint64_t& pos);
  void ProcessHeaderBlock(Packet& p, FlowBuffer& b, SpdyFrameState& f, uint32_t kind, SpdyStream& stream);
  void MatchHeaderRules(Packet& p, SpdyHeaderBlock& block, FlowBuffer& inflated, uint32_t stream_id,
                        SpdyStream& stream);
  void PublishHeaders(const SpdyHeaderBlock& block, FlowBuffer& inflated, uint32_t stream_id) const;
  // Erases the stream when both directions have closed it.
  void EraseIfClosed(uint32_t stream_id, const SpdyStream& stream);
  void StopOpposite(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);

  int32_t protocol_id_;
  uint32_t state_word_ = kKeep;
  SpdyFrameState frames_[2];
  StreamTable streams_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_rules_;
  const SpdyAttributes* attributes_;
  InspectorChain chain_;
  KeyValueHeader* current_block_ = nullptr;
  uint32_t current_stream_id_ = 0;
  const SpdyStream* current_stream_ = nullptr;
  Decompressor* decompressor_ = nullptr;  // the one that made the compression streams
};

}  // namespace spdy
}  // namespace zorv
