// Where a capture reader's bytes come from: a regular file, read at any
// offset, or a pipe (or a device), read once from front to back.  A pipe
// keeps the bytes from the start of its latest read on, so that a reader
// walking the capture may read a block again from where it last began to
// read, or from any later offset; never from before.
#pragma once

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
  bool ReadAt(uint8_t* to, uint32_t length, uint64_t at, uint32_t* got, std::string* error);

  bool seekable() const { return seekable_; }
  // Gives the descriptor back: the source no longer reads or closes it.
  int Release();

 private:
  bool ReadPipeAt(uint8_t* to, uint32_t length, uint64_t at, uint32_t* got, std::string* error);
  // Reads from the pipe into `to`, up to `length` bytes; 0 at its end.
  bool ReadSome(uint8_t* to, uint32_t length, uint32_t* got, std::string* error);

  int fd_;
  const bool seekable_;
  // Of a pipe: the bytes read from `kept_at_` on, and whether it ended.
  std::vector<uint8_t> kept_;
  uint64_t kept_at_ = 0;
  bool ended_ = false;
};

}  // namespace zorv
