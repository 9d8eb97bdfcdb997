// The streamed report's writer: a line is written once every worker's
// watermark has passed its end, in the order of ends (idle ends first at
// equal times, then the ends of frames in frame order) and of first
// frames.  At equal capture times the frame decides, so a clock that
// stands still holds nothing past the next watermark.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report.h"
#include "stream_report.h"

namespace zorv {
namespace {

StreamedLine Line(uint64_t ms, uint64_t frame, uint64_t first_frame, const std::string& text) {
  StreamedLine line;
  line.end = {ms, frame};
  line.first_frame = first_frame;
  line.text = text + "\n";
  return line;
}

class StreamWriterTest : public ::testing::Test {
 protected:
  void Queue(size_t worker, StreamedLine line) {
    std::lock_guard<std::mutex> lock(queues_[worker]->mutex);
    queues_[worker]->ended.push_back(std::move(line));
  }
  void Watermark(size_t worker, StreamMark mark) {
    std::lock_guard<std::mutex> lock(queues_[worker]->mutex);
    queues_[worker]->watermark = mark;
  }
  std::string Written() {
    std::string s;
    s.swap(writer_.text());
    return s;
  }

  ReportOptions options_;
  ReportWriter writer_{options_, nullptr};
  StreamWriter stream_{writer_};
  std::vector<std::shared_ptr<StreamQueue>> queues_;

  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      queues_.push_back(std::make_shared<StreamQueue>(options_));
      stream_.AddQueue(queues_.back());
    }
  }
};

TEST_F(StreamWriterTest, AtOneCaptureTimeTheFramesReadDecideWhatIsWritten) {
  // Every stamp equal: two workers' closes at frames 3 and 9000, and an
  // idle end at the same time.
  Queue(0, Line(5000, 9001, 20, "close at frame 9000"));
  Queue(0, Line(5000, 4, 2, "close at frame 3"));
  Queue(1, Line(5000, 0, 1, "idle"));
  Watermark(0, {5000, 8192});
  Watermark(1, {5000, 4096});
  EXPECT_TRUE(stream_.Drain(false));
  EXPECT_EQ(Written(), "idle\nclose at frame 3\n");
  // The slower worker passes frame 8192: nothing it can still end falls
  // before the close at frame 9000's successor, and that one waits.
  Watermark(1, {5000, 8192});
  EXPECT_TRUE(stream_.Drain(false));
  EXPECT_EQ(Written(), "");
  Watermark(0, {5000, 12288});
  Watermark(1, {5000, 12288});
  EXPECT_TRUE(stream_.Drain(false));
  EXPECT_EQ(Written(), "close at frame 9000\n");
}

TEST_F(StreamWriterTest, EndsAreWrittenByTimeThenFrameThenFirstFrame) {
  Queue(0, Line(7000, 0, 5, "idle at 7 s, first frame 5"));
  Queue(1, Line(6000, 50, 9, "6 s, frame 49"));
  Queue(1, Line(7000, 0, 3, "idle at 7 s, first frame 3"));
  Queue(0, Line(6000, 50, 4, "6 s, frame 49, first frame 4"));
  Queue(0, Line(8000, 60, 1, "8 s"));
  Watermark(0, {7000, 100});
  Watermark(1, {8000, 100});
  EXPECT_TRUE(stream_.Drain(false));
  EXPECT_EQ(Written(), "6 s, frame 49, first frame 4\n6 s, frame 49\nidle at 7 s, first frame 3\n"
                       "idle at 7 s, first frame 5\n");
  // With every worker stopped, the rest.
  EXPECT_TRUE(stream_.Drain(true));
  EXPECT_EQ(Written(), "8 s\n");
}

}  // namespace
}  // namespace zorv
