/*
 * Writes pending output, shows the line, and aborts on Esc.
 */
#include "engine/progress.h"

#include "base/failure.h"

namespace tev {

void Progress::Show() {
  stream_.WritePending();
  sink_.ShowLine(stream_.line);
  lastTick_ = static_cast<std::uint8_t>(TickCount());
}

void Progress::CheckSlow() {
  Show();
  // Tested after Show, so pending output is written before the throw.
  if (sink_.EscPressed()) throw Failure::Aborted();
}

}  // namespace tev
