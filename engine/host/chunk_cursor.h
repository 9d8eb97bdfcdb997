// Hands on the frames of a reader's chunks one by one (Next), the chunk
// being walked kept alive as the storage of its frames; and the chunks
// that read-ahead threads walked, in file order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "capture_frame.h"

namespace zorv {

class ChunkCursor {
 public:
  // 1: a frame; 0: end of file; -1: the file is damaged (*error set).
  // `take()` gives the next chunk and is not called past the last; each
  // chunk goes to `seen(chunk)` when it is taken.
  template <typename Take, typename Seen>
  int Next(CaptureFrame& frame, bool mapped, std::string* error, Take&& take, Seen&& seen) {
    while (!chunk_ || next_ == chunk_->frames.size()) {
      if (chunk_ && chunk_->last) {
        if (chunk_->error.empty()) return 0;
        *error = chunk_->error;
        return -1;
      }
      chunk_ = take();
      storage_ = chunk_;
      next_ = 0;
      seen(*chunk_);
    }
    const std::vector<ChunkFrame>& frames = chunk_->frames;
    const size_t i = next_++;
    const ChunkFrame& f = frames[i];
    // The frames a little further on were walked on another thread: ask
    // for their first bytes now, so the hash of each does not wait on them.
    if (!mapped && next_ + kPrefetchRecords < frames.size()) __builtin_prefetch(frames[next_ + kPrefetchRecords].data);
    frame.data = f.data;
    frame.captured = f.captured;
    frame.length = f.length;
    frame.usec = f.usec;
    frame.storage = &storage_;
    frame.mapping = mapped ? &f.mapping : nullptr;
    frame.link_type = chunk_->frame_links.empty() ? -1 : chunk_->frame_links[i];
    return 1;
  }
  // Lets go of the chunk (before the reader's buffers go).
  void Release() {
    storage_.reset();
    chunk_.reset();
  }

 private:
  static constexpr size_t kPrefetchRecords = 8;  // frames ahead of the one handed on

  std::shared_ptr<CaptureChunk> chunk_;
  FrameStorage storage_;
  size_t next_ = 0;
};

// The chunks the read-ahead threads walked, by their number in the file.
using WalkedChunks = std::map<uint64_t, std::shared_ptr<CaptureChunk>>;

// Takes chunk number `taken` out of `walked` once it is there (`ready`
// tells of each walked chunk, under `mutex`), counts it taken and tells
// `changed`.
inline std::shared_ptr<CaptureChunk> TakeInOrder(std::mutex& mutex, std::condition_variable& ready,
                                                 std::condition_variable& changed, WalkedChunks& walked,
                                                 uint64_t& taken) {
  std::unique_lock<std::mutex> lock(mutex);
  ready.wait(lock, [&] { return walked.count(taken) != 0; });
  auto it = walked.find(taken);
  std::shared_ptr<CaptureChunk> c = std::move(it->second);
  walked.erase(it);
  ++taken;
  lock.unlock();
  changed.notify_all();
  return c;
}

}  // namespace zorv
