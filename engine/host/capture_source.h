// Where a capture reader's bytes come from: a regular file, read at any
// offset, or a pipe (or a device), read once from front to back.  A pipe
// keeps the bytes from the start of its latest read on, so that a reader
// walking the capture may read a block again from where it last began to
// read, or from any later offset; never from before.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

class CaptureSource {
 public:
  // Takes `fd` (closed with the source); `seekable` for a regular file.
  CaptureSource(int fd, bool seekable) : fd_(fd), seekable_(seekable) {}
  ~CaptureSource();
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  // Up to `length` bytes at `at` into `to`; fewer (in *got) only at the
  // end of the input.  False with *error set when reading fails, or when a
  // pipe is asked for bytes before its latest read.  One reader at a time.
  bool ReadAt(uint8_t* to, uint32_t length, uint64_t at, uint32_t* got, std::string* error) {
    return ReadArrived(to, length, length, at, got, error);
  }
  // The same, but a pipe waits only for the first `least` bytes and adds
  // what has arrived of the rest: a live capture's first blocks are read
  // without waiting for a whole buffer.
  bool ReadArrived(uint8_t* to, uint32_t least, uint32_t length, uint64_t at, uint32_t* got, std::string* error);

  // From another thread: a read of a pipe waiting for bytes fails soon
  // instead, and so does every read after (a reader that stops must not
  // wait for a live capture that has nothing to say).
  void Cancel() { cancelled_ = true; }
  // Gives the descriptor back: the source no longer reads or closes it.
  int Release();

 private:
  bool ReadPipeAt(uint8_t* to, uint32_t least, uint32_t length, uint64_t at, uint32_t* got, std::string* error);
  // True when the pipe has bytes to read (or has ended) right now.
  bool Readable() const;
  // Reads from the pipe into `to`, up to `length` bytes; 0 at its end.
  bool ReadSome(uint8_t* to, uint32_t length, uint32_t* got, std::string* error);

  int fd_;
  const bool seekable_;
  std::atomic<bool> cancelled_{false};
  // Of a pipe: the bytes read from `kept_at_` on, and whether it ended.
  std::vector<uint8_t> kept_;
  uint64_t kept_at_ = 0;
  bool ended_ = false;
};

}  // namespace zorv
