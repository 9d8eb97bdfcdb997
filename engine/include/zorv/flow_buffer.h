// Per-direction stream buffer of a connection.
//
// Payload is addressed by absolute 64-bit stream offsets and is held as
// segments of an offset-keyed map.  A segment first points into the packet
// that carried it; only bytes that must outlive their packet (out-of-order
// data, bytes kept by `Sync`, appended bytes) are copied into the
// thread-local heap.  Every reader is bounded by what is buffered: a byte
// that is not held reads as 0, a range that is not wholly held fails.
//
// The small readers are inline and compile into every plug-in; the engine
// exports reassembly, the searches and comparisons, `Sync`, `Entropy`.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/map.h"
#include "zorv/murb_c.h"

namespace zorv {

struct FlowSegment {
  enum : uint32_t {
    kOwnsCopy = 0x1,  // `data` is a block of the thread-local heap
    kPinned = 0x2,    // kept for a parser: not flushed
  };
  uint64_t offset = 0;  // stream offset of data[0] (the map key)
  uint64_t length = 0;
  const uint8_t* data = nullptr;
  uint32_t flags = 0;

  uint64_t end() const { return offset + length; }
};

// The reader of a view (docs/flow-buffers.md): an inspector's address and
// the address of the code it is called through.  Two callbacks of one
// inspector are two readers.
struct FlowReader {
  uintptr_t object = 0;
  uintptr_t code = 0;

  bool operator==(const FlowReader& o) const { return object == o.object && code == o.code; }
};

// Where `FlowBuffer::Add` hands each in-order piece: code(object, stream
// offset, data, length, context).
struct FlowDelivery {
  void (*code)(void* object, uint64_t offset, const uint8_t* data, uint64_t length, void* context) = nullptr;
  void* object = nullptr;
  void* context = nullptr;
};

class MURB_API FlowBuffer {
 public:
  using SegmentMap = lyx::map<uint64_t, FlowSegment>;
  static constexpr uint64_t kNoLimit = ~uint64_t{0};
  // Bytes that may be held beyond a gap in the stream (the default of the
  // reorder window).
  static constexpr uint64_t kReorderWindow = 256 * 1024;
  // Bytes `Sync` may keep from the read position on.
  static constexpr uint64_t kMaxKept = 1024 * 1024;

  FlowBuffer() = default;
  ~FlowBuffer();
  FlowBuffer(const FlowBuffer&) = delete;
  FlowBuffer& operator=(const FlowBuffer&) = delete;

  // ---- Reassembly (engine) ----

  // Takes len bytes at a stream offset; delivers every piece that became
  // contiguous.  False when refused: disabled, reorder window exceeded, no
  // memory.  The caller's bytes need only live until the call returns.
  bool Add(const uint8_t* data, uint64_t len, uint64_t offset, const FlowDelivery& delivery);
  // Delivers a piece that starts at the next offset, then every held piece
  // that follows it.  False when the piece does not start at the next
  // offset, or when a callback moved the next offset.
  bool Deliver(uint64_t offset, const uint8_t* data, uint64_t len, const FlowDelivery& delivery);
  // Disabled: Reset.  Otherwise flushes when the segment at the last
  // delivered offset is held and not pinned.
  void FlushIfReady();
  // Gives the segment its own copy of its bytes; false when the heap
  // refuses.  The result is the buffer's new enabled flag.
  bool Hold(FlowSegment& segment);
  // Frees every delivered segment (those ending at or before the next
  // offset); held out-of-order segments stay.
  void Flush();
  // Frees every segment and disables the buffer; offsets and counters stay.
  void Reset();
  // Keeps the bytes from the read position on for the next delivery: they
  // are copied where needed and pinned; delivered segments that end at or
  // before the read position are freed.  Within a view they are kept for
  // the view's reader alone, and freed when no reader keeps them.  False
  // when a copy failed or more than kMaxKept bytes would be kept (the
  // buffer is then disabled).
  bool Sync();
  // Stand-alone buffers: copies len bytes to the end of the stream.
  bool Append(const void* data, uint64_t len);
  // The calling thread's reorder window; 0 would refuse nothing.
  static uint64_t GetReorderWindow();
  // Advanced with every piece added: packet count, bytes and times.
  void UpdateStats(uint64_t len);

  // ---- Searches and comparisons (engine) ----

  // ---- Views of the inspectors of a chain (docs/flow-buffers.md) ----

  // From here until EndViews the buffer gives views: the read position and
  // what can be read are those of the reader entered (EnterView), and
  // between readers those of a reader that kept nothing: the piece being
  // delivered (nothing of a direction not being delivered) at its first
  // byte.  The buffer's own read position comes back at EndViews.
  // Answers the buffer's own read position, for EndViews.
  uint64_t BeginViews() {
    const uint64_t own = read_position;
    viewing_ = true;
    view_dirty_ = false;
    floor_ = DefaultFloor();
    read_position = last_delivered_;
    return own;
  }
  void EndViews(uint64_t own_read_position) {
    read_position = own_read_position;
    floor_ = 0;
    viewing_ = false;
  }
  // Reader r's view: the bytes r kept with `Sync` and r's own read
  // position, else the default view.
  void EnterView(const FlowReader& r) {
    if (views_.count != 0) EnterStoredView(r);
  }
  // Ends r's view: what r keeps, or where it moved its read position, is
  // remembered for its next view, and the default view comes back.
  void LeaveView(const FlowReader& r) {
    if (ViewChanged()) StoreView(r);
  }
  // The view entered is not the default one any more (or came from the
  // table): LeaveView has to remember it.
  bool ViewChanged() const { return view_dirty_ | (read_position != last_delivered_); }
  // Some reader's view is remembered.
  bool HasViews() const { return views_.count != 0; }
  // LeaveView's work once ViewChanged.
  void StoreView(const FlowReader& r);
  // The reader leaves the connection (answered no match, or another
  // inspector claimed it): what it kept is no longer kept for it.
  void ForgetView(const FlowReader& r) {
    if (views_.count != 0) DropView(r);
  }
  bool Viewing() const { return viewing_; }
  // Within a delivery's callback.
  bool Delivering() const { return delivering_; }
  // The reader whose view the calling thread entered last (meaningful
  // while a buffer is Viewing): the callbacks it asks for read through it.
  static constinit thread_local FlowReader l_view_reader MURB_ENGINE_TLS;
  // The first offset the view shows (0 without a view).
  uint64_t ViewFloor() const { return floor_; }

  // 0 only when all n bytes at the offset are buffered and equal.  Else the
  // sign of the first difference, or -1 when the buffered part is equal.
  int Compare(uint64_t offset, const void* bytes, uint64_t n) const;
  // The same, ASCII letters compared without regard to case.
  int CaseCompare(uint64_t offset, const void* bytes, uint64_t n) const;
  // Compares the n bytes that end at `last` (the offset of their last byte).
  int ReverseCompare(uint64_t last, const void* bytes, uint64_t n) const;
  // First occurrence in [from, min(to, End)), or End.
  uint64_t Find(uint64_t from, uint8_t byte, uint64_t to = kNoLimit) const;
  uint64_t Find(uint64_t from, const void* bytes, uint64_t n, uint64_t to = kNoLimit) const;
  // Randomness of the bytes in [from, min(to, End)): 0 (one repeated byte)
  // to 255 (as random as bytes can be for their count).
  uint8_t Entropy(uint64_t from, uint64_t to) const;

  // ---- Readers (inline) ----

  // One past the contiguous data: everything before it was delivered.
  uint64_t End() const { return next_; }
  // First buffered offset (never beyond End).
  uint64_t Begin() const {
    const SegmentMap::node* n = segments_.first();
    if (!n || n->value.first >= next_) return next_;
    return n->value.first < floor_ ? floor_ : n->value.first;
  }
  // Where a reader's unread data begins: the read position, or Begin when
  // the read position lies outside the buffered data.
  uint64_t UnreadBegin() const {
    const uint64_t begin = Begin();
    return read_position < begin || read_position > End() ? begin : read_position;
  }
  // Contiguous bytes from Begin, 0 unless a segment starts at the last
  // delivered offset.
  uint64_t Size() const {
    if (segments_.empty() || !segments_.find(last_delivered_)) return 0;
    return next_ - Begin();
  }
  // Bytes the current inspector can read: End minus the last delivered offset.
  uint64_t Available() const { return next_ - last_delivered_; }

  // The segment holding the offset, or null (empty map, gap, beyond).
  const FlowSegment* FindSegment(uint64_t offset) const {
    if (offset < floor_) return nullptr;
    if (current_ && offset >= current_->offset && offset < current_->end()) return current_;
    const SegmentMap::node* n = FloorNode(offset);
    if (!n || offset >= n->value.second.end()) return nullptr;
    return &n->value.second;
  }
  // count bytes from the offset into dst; null unless all are buffered.
  void* Copy(void* dst, uint64_t offset, uint64_t count) const {
    if (offset < Begin() || offset > next_ || count > next_ - offset) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (count > 0) {
      const FlowSegment* s = FindSegment(offset);
      if (!s) return nullptr;
      uint64_t take = s->end() - offset;
      if (take > count) take = count;
      murb_memcpy(out, s->data + (offset - s->offset), take);
      out += take;
      offset += take;
      count -= take;
    }
    return dst;
  }
  // The byte at the offset; 0 when no segment holds it.
  uint8_t At(uint64_t offset) const {
    const FlowSegment* s = FindSegment(offset);
    return s ? s->data[offset - s->offset] : 0;
  }
  // Pointer to the byte at the offset inside its segment and the bytes from
  // there to the segment's end; false when no segment holds it.
  bool GetSpan(uint64_t offset, const uint8_t** p, uint64_t* n) const {
    const FlowSegment* s = FindSegment(offset);
    if (!s) return false;
    *p = s->data + (offset - s->offset);
    *n = s->end() - offset;
    return true;
  }
  // Big-endian (network order) and little-endian numbers; 0 unless every
  // byte is buffered.
  uint16_t GetUInt16(uint64_t offset) const { return static_cast<uint16_t>(ReadNumber(offset, 2, true)); }
  uint32_t GetUInt24(uint64_t offset) const { return static_cast<uint32_t>(ReadNumber(offset, 3, true)); }
  uint32_t GetUInt32(uint64_t offset) const { return static_cast<uint32_t>(ReadNumber(offset, 4, true)); }
  uint16_t GetUInt16LE(uint64_t offset) const { return static_cast<uint16_t>(ReadNumber(offset, 2, false)); }
  uint32_t GetUInt32LE(uint64_t offset) const { return static_cast<uint32_t>(ReadNumber(offset, 4, false)); }

  // ---- State ----

  uint64_t NextOffset() const { return next_; }
  uint64_t LastDeliveredOffset() const { return last_delivered_; }
  bool Enabled() const { return enabled_; }
  uint64_t DeliveredCount() const { return delivered_count_; }
  // Pieces added in this direction, the current one included.
  uint64_t PacketCount() const { return packets_; }
  uint64_t BytesAdded() const { return bytes_; }
  const FlowSegment* CurrentSegment() const { return current_; }
  const SegmentMap& Segments() const { return segments_; }
  // Means over the pieces added so far, on the capture clock.
  uint64_t AvgPayloadSize() const { return packets_ ? bytes_ / packets_ : 0; }
  uint64_t AvgPktsPerSecond() const;
  uint64_t AvgBitsPerSecond() const;

  // Parser positions: only parsers move them (delivery moves the read
  // position up to a new piece only when nothing was kept by `Sync`).
  // Within a view the read position is the reader's own.
  uint64_t read_position = 0;
  // Start of the message the owning parser stands in (a body start).
  uint64_t start_offset = 0;

  // Bytes offered to any flow buffer / held out of order, per thread.
  static constinit thread_local uint64_t l_bytes_processed MURB_ENGINE_TLS;
  static constinit thread_local uint64_t l_bytes_sync_window MURB_ENGINE_TLS;

 private:
  const SegmentMap::node* FloorNode(uint64_t offset) const {
    SegmentMap::node* n = segments_.lower_bound(offset);
    if (n && n->value.first == offset) return n;
    return n ? SegmentMap::prev(n) : segments_.last();
  }
  uint64_t ReadNumber(uint64_t offset, unsigned width, bool big_endian) const {
    uint8_t b[4];
    if (!Copy(b, offset, width)) return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t{b[big_endian ? i : width - 1 - i]} << (8 * (width - 1 - i));
    return v;
  }
  SegmentMap::node* HeldFrom(uint64_t offset) const { return segments_.lower_bound(offset); }
  // What one reader keeps and where its read position stands.
  struct View {
    FlowReader reader;
    uint64_t read_position = 0;
    uint64_t kept_from = 0;   // first kept byte (a segment start)
    uint64_t kept_round = 0;  // DeliveredCount when it was kept
    bool kept = false;
  };
  struct ViewTable {
    View* at = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
  };
  // Kept bytes last until the end of the buffer's next delivery.
  uint64_t DefaultFloor() const { return delivering_ ? last_delivered_ : next_; }
  bool Live(const View& v) const { return v.kept && v.kept_round + (delivering_ ? 1 : 0) >= delivered_count_; }
  View* FindView(const FlowReader& r);
  void EnterStoredView(const FlowReader& r);
  void DropView(const FlowReader& r);
  bool SyncView();
  void FlushViews();
  void EraseSegment(SegmentMap::node* n);
  bool HoldOrDrop(uint64_t offset);

  SegmentMap segments_;
  uint64_t next_ = 0;
  uint64_t last_delivered_ = 0;
  uint64_t delivered_count_ = 0;
  uint64_t packets_ = 0;
  uint64_t bytes_ = 0;
  uint64_t first_ms_ = 0;
  uint64_t last_ms_ = 0;
  FlowSegment* current_ = nullptr;
  bool enabled_ = true;
  bool kept_ = false;  // Sync pinned bytes that the next delivery must not skip
  // Views: within a delivery's callback; a view entered; whether the view
  // entered came from the table, kept bytes (Sync), either of the two.
  bool delivering_ = false;
  bool viewing_ = false;
  bool stored_view_ = false;
  bool synced_in_view_ = false;
  bool view_dirty_ = false;
  uint64_t kept_in_view_ = 0;  // where that Sync keeps from
  uint64_t floor_ = 0;
  ViewTable views_;
};

}  // namespace zorv
