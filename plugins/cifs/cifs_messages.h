// The message records the cifs handlers read: one NetBIOS message (a
// session message, a name-service packet or a datagram) and one SMB
// message, both as absolute stream offsets into the flow buffer of their
// direction; and the handler entries the subscription maps hold.
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;

namespace cifs {

struct NetbiosMsg {
  FlowBuffer* buffer = nullptr;
  uint64_t cursor = 0;  // consumed: no handler dispatches bytes before it
  uint64_t begin = 0;   // the whole message (header included)
  uint64_t end = 0;
  uint64_t payload_begin = 0;  // session messages only: after the 4-byte header
  uint64_t payload_end = 0;
  uint64_t second_name = 0;  // session request: where the calling name starts, 0 when absent
  uint64_t key = 0;

  bool InProgress() const { return begin != end; }
  void ClearMessage() {
    begin = end = payload_begin = payload_end = second_name = key = 0;
  }
};

struct SmbMsg {
  FlowBuffer* buffer = nullptr;
  uint64_t cursor = 0;
  uint64_t begin = 0;  // from the magic to the end of the carrying message
  uint64_t end = 0;
  uint64_t header_begin = 0;
  uint64_t header_end = 0;
  uint64_t params_begin = 0;  // SMB1 parameter words; 0 in SMB2
  uint64_t params_end = 0;
  uint64_t data_begin = 0;  // SMB1 data bytes; SMB2 the body after the header
  uint64_t data_end = 0;
  uint64_t value_begin = 0;  // the command's variable field; 0 when absent or outside the message
  uint64_t value_end = 0;
  uint64_t command = 0;
  uint64_t version = 0;  // 1 or 2
  uint64_t is_response = 0;
  uint64_t unicode = 0;

  bool InProgress() const { return begin != end; }
  // Zeroes everything but the buffer and the cursor.
  void ClearMessage() {
    const uint64_t kept_cursor = cursor;
    FlowBuffer* kept_buffer = buffer;
    *this = SmbMsg();
    cursor = kept_cursor;
    buffer = kept_buffer;
  }
  uint64_t Key() const { return command << 16 | is_response << 8 | version; }
};

// One subscriber's entry: the value handler of its attribute's row and the
// attribute id the engine gave.
template <typename T>
struct Dispatcher {
  using Handler = void (*)(const T& message, int32_t attribute);

  Dispatcher() = default;
  Dispatcher(Handler h, int32_t a) : handler(h), attribute(a) {}
  virtual ~Dispatcher() = default;
  Dispatcher(const Dispatcher&) = default;
  Dispatcher& operator=(const Dispatcher&) = default;

  void operator()(const T& message) const {
    if (handler) handler(message, attribute);
  }

  Handler handler = nullptr;
  int32_t attribute = 0;
};

}  // namespace cifs
}  // namespace zorv
