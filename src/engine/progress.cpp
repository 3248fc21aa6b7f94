// Placeholder: progress is being written.
#include "engine/progress.h"

namespace tev {
std::atomic<std::uint32_t> gTickCount{0};
void StartTimer() {}
void ShowProgress() {}
namespace progress_detail {
std::uint8_t lastTick = 0;
void CheckInterruptSlow() {}
}  // namespace progress_detail
}  // namespace tev
