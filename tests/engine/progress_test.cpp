// The progress check fires when the tick count's low byte crosses a
// multiple of 16 after the last Show, asks the sink for Esc then, and ends
// the run on Esc.
#include "engine/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/failures.h"

namespace tev {
namespace {

void SetTick(std::uint32_t tick) { gTickCount.store(tick, std::memory_order_relaxed); }

// Records what the progress shows; answers Esc when told.
class RecordingSink : public ProgressSink {
 public:
  void ShowLine(std::int64_t line) override { shown.push_back(line); }
  bool EscPressed() override {
    ++polls;
    return esc;
  }
  void MessageLine(std::string_view, TextEncoding) override {}

  std::vector<std::int64_t> shown;
  int polls = 0;
  bool esc = false;
};

TEST(EngineProgress, CheckFiresOncePerSixteenTicksAndEndsTheRunOnEsc) {
  TextStream stream;
  RecordingSink sink;
  Progress progress(stream, sink);
  SetTick(0x10F);
  progress.Show();
  EXPECT_EQ(progress.lastTick(), 0x0F);
  EXPECT_EQ(sink.shown, std::vector<std::int64_t>{1});

  progress.Check();  // same tick: nothing happens
  EXPECT_EQ(sink.polls, 0);

  SetTick(0x110);  // crosses 0x10: refresh and one look for Esc
  progress.Check();
  EXPECT_EQ(progress.lastTick(), 0x10);
  EXPECT_EQ(sink.polls, 1);
  EXPECT_EQ(sink.shown.size(), 2u);

  SetTick(0x11F);  // still within the same sixteen ticks
  progress.Check();
  EXPECT_EQ(sink.polls, 1);

  SetTick(0x1F8);
  progress.Show();
  SetTick(0x203);  // the low byte wraps: a crossing as well
  sink.esc = true;
  const Failure failure = test::FailureOf([&] { progress.Check(); });
  EXPECT_EQ(failure.kind, Failure::Kind::kAborted);
  EXPECT_EQ(failure.code, kExitFatal);
  EXPECT_EQ(progress.lastTick(), 0x03);
}

}  // namespace
}  // namespace tev
