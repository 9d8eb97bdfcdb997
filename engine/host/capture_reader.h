// Reads frames from a capture file (pcap or pcapng).  Classic pcap and
// pcapng files are read in place (InPlacePcapReader, InPlacePcapngReader),
// and so is pcapng from a pipe or a device (CaptureSource); everything
// else goes through libpcap.  The name "-" reads standard input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_frame.h"

struct pcap;

namespace zorv {

class CaptureSource;
class InPlaceReader;

// The capture name that stands for standard input.
constexpr const char* kStandardInput = "-";

class CaptureReader {
 public:
  CaptureReader();
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  // False with a message in error() when the file cannot be read as a capture.
  // `in_place` false leaves every file to libpcap.  With a `mapper`, frames
  // read in place come with their mapping (CaptureFrame::mapping).  `plan`
  // says how a file read in place is read ahead.
  bool Open(const std::string& path, bool in_place = true, FrameMapper mapper = nullptr,
            const ReadAheadPlan& plan = {});
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  int Next(CaptureFrame& frame);
  // Of a file read in place, the frames a chunk at a time instead (not
  // mixed with Next): null after the last chunk, which has `last` set and
  // its error in error() too.
  std::shared_ptr<const CaptureChunk> NextChunk();
  // libpcap's link type (DLT_*) of the capture (of its first interface;
  // frames of others have CaptureFrame::link_type set).
  int link_type() const { return link_type_; }
  const std::string& error() const { return error_; }
  // Of a file read in place: the snapshot length the records counted in
  // over_snapshot() were longer than (kMixedSnapshots when their
  // interfaces' differ), and the records handed on so far that were longer
  // (read whole; libpcap would cut them).  0 for files libpcap reads.
  uint32_t snapshot() const;
  uint64_t over_snapshot() const;
  // True when frames are read in place (CaptureFrame::storage is set).
  bool in_place() const { return in_place_ != nullptr; }

 private:
  bool OpenPipe(int fd, FrameMapper mapper, const ReadAheadPlan& plan);
  bool OpenWithLibpcap(std::FILE* file);

  // A pipe that libpcap reads through a stream on it (the handle is
  // closed first, in the destructor).
  std::unique_ptr<CaptureSource> pipe_;
  std::unique_ptr<InPlaceReader> in_place_;
  pcap* handle_ = nullptr;
  int link_type_ = -1;
  std::string error_;
};

}  // namespace zorv
