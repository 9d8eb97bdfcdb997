// One frame as a capture reader hands it to the host, and the frames of
// one read buffer as a reader that reads ahead on threads of its own hands
// them on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorv {

class WorkerProgress;

// CaptureChunk::over_snapshot_length when its records were longer than
// snapshot lengths that differ (of several interfaces).
inline constexpr uint32_t kMixedSnapshots = UINT32_MAX;

// Keeps the bytes of frames read in place alive; every batch of frames
// that refers to them holds a reference.
using FrameStorage = std::shared_ptr<const void>;

// What the host works out of a frame before it picks a worker: where the
// classified part lies (offset and length in the frame, its LinkKind) and
// the hash from which its worker is assigned.  A reader that walks records on a
// thread of its own works it out there, while the frame is in its cache.
struct FrameMapping {
  int8_t kind = -1;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t hash = 0;
};
using FrameMapper = void (*)(int link_type, const uint8_t* data, uint32_t captured, FrameMapping* out);

struct CaptureFrame {
  const uint8_t* data = nullptr;
  uint32_t captured = 0;  // bytes present in `data`
  uint32_t length = 0;    // bytes on the wire
  uint64_t usec = 0;      // timestamp, microseconds since 1970
  // Set when `data` stays valid as long as this storage is referenced;
  // null when it is valid only until the reader's next frame.
  const FrameStorage* storage = nullptr;
  // Set by a reader opened with a FrameMapper.
  const FrameMapping* mapping = nullptr;
  // The frame's link type (DLT_*) where a file mixes them; -1 when it is
  // the reader's link_type().
  int link_type = -1;
};

// How a reader that reads ahead does it.
struct ReadAheadPlan {
  unsigned threads = 1;  // reading and walking buffers at once
  // More than 0: each chunk's frames are grouped for this many workers,
  // each frame to the worker its mapping's hash is assigned
  // (WorkerAssigner, CaptureChunk::order); needs a FrameMapper.
  unsigned workers = 0;
  uint32_t piece_bytes = 512u << 10;  // of the file per buffer; tests take small ones
  uint32_t job_frames = 256;          // most frames of one job (CaptureChunk::jobs)
  // New address pairs go to the worker furthest on with what it was
  // given; none: to the one given the fewest frames (WorkerAssigner).
  const WorkerProgress* progress = nullptr;
};

struct ChunkFrame {
  const uint8_t* data;
  uint32_t captured;  // bytes handed on: all the record holds
  uint32_t length;    // on the wire
  uint64_t usec;
  FrameMapping mapping;
};

// The frames whose records begin in one piece of the file, in capture
// order.  Their bytes live as long as the chunk does.
struct CaptureChunk {
  FrameStorage storage;        // the buffer the piece was read into
  std::vector<uint8_t> spill;  // a last record that runs on past the piece
  std::vector<ChunkFrame> frames;
  uint64_t first_index = 0;  // capture order of frames[0], from 0
  uint64_t wire_bytes = 0;   // the frames' lengths on the wire
  uint64_t file_bytes = 0;   // the bytes their records take in the file
  // With ReadAheadPlan::workers: worker w's frames are frames[order[i]] for
  // i from worker_end[w - 1] (0 for the first) to worker_end[w], in
  // capture order.  Frames of an unsupported kind are in no worker's list.
  std::vector<uint32_t> order;
  std::vector<uint32_t> worker_end;
  // The same frames as jobs of at most ReadAheadPlan::job_frames frames of
  // one worker, order[begin] to [end), in the order a batcher taking the
  // frames one by one would hand them on: a job as soon as it is full, in
  // the capture order of its last frame, then the rest of each worker's.
  struct Job {
    uint32_t worker;
    uint32_t begin;
    uint32_t end;
  };
  std::vector<Job> jobs;
  uint32_t unsupported = 0;  // frames of an unsupported kind (with a FrameMapper)
  // Of a file whose interfaces differ in link type: frames[i]'s link type
  // (DLT_*) is frame_links[i], and the unsupported frames are counted per
  // link type.  Both are empty when every frame has the reader's link type.
  std::vector<int32_t> frame_links;
  std::vector<std::pair<int32_t, uint32_t>> unsupported_links;
  uint32_t over_snapshot = 0;  // records longer than the file's snapshot length, read whole
  uint32_t over_snapshot_length = 0;  // the snapshot length they were longer than, or kMixedSnapshots
  // The latest stamp of the frames; and, when a stamp is earlier than one
  // before it, the capture's clock at each frame from the chunk's start
  // (capture_clock.h).  Empty when the stamps never go back.
  uint64_t latest_usec = 0;
  std::vector<uint64_t> clock_usec;
  bool last = false;         // nothing follows
  std::string error;         // set on the last chunk when the file is damaged after its frames
};

}  // namespace zorv
