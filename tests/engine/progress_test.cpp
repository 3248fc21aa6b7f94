// The progress check fires when the tick count's low byte crosses a
// multiple of 16 after the last ShowProgress, and drops keys other than Esc.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/screen.h"
#include "engine/progress.h"

namespace tev {
namespace {

void SetTick(std::uint32_t tick) { gTickCount.store(tick, std::memory_order_relaxed); }

TEST(EngineProgress, CheckFiresOncePerSixteenTicksAndDropsOtherKeys) {
  Keyboard& keyboard = TheKeyboard();
  keyboard.Clear();
  SetTick(0x10F);
  ShowProgress();
  EXPECT_EQ(progress_detail::lastTick, 0x0F);
  EXPECT_EQ(TheScreen().RowText(25).substr(0, 2), "1 ");

  keyboard.InjectKey('x');
  SetTick(0x10F);
  CheckInterrupt();  // same tick: nothing happens
  EXPECT_TRUE(keyboard.KeyAvailable());

  SetTick(0x110);  // crosses 0x10: refresh, the key is read and dropped
  CheckInterrupt();
  EXPECT_EQ(progress_detail::lastTick, 0x10);
  EXPECT_FALSE(keyboard.KeyAvailable());

  keyboard.InjectKey('y');
  SetTick(0x11F);  // still within the same sixteen ticks
  CheckInterrupt();
  EXPECT_EQ(progress_detail::lastTick, 0x10);
  EXPECT_TRUE(keyboard.KeyAvailable());

  SetTick(0x1F8);
  ShowProgress();
  SetTick(0x203);  // the low byte wraps: a crossing as well
  CheckInterrupt();
  EXPECT_EQ(progress_detail::lastTick, 0x03);
  EXPECT_FALSE(keyboard.KeyAvailable());
}

}  // namespace
}  // namespace tev
