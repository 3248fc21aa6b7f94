#include "app/ending.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "console/terminal.h"
#include "ui/messages.h"

namespace tev {

int FinishRun(TextStream& stream, Failure failure) {
  for (;;) {
    try {
      if (failure.kind == Failure::Kind::kFatal) stream.WritePending();
      if (failure.kind == Failure::Kind::kAborted) stream.Close();
      ShowFailure(failure);
      stream.WritePending();
      return failure.code;
    } catch (const Failure& next) {
      failure = next;
    }
  }
}

namespace {

constexpr std::size_t kEndingReserve = std::size_t{1} << 20;
void* endingReserve = nullptr;
TextStream* endingStream = nullptr;
std::atomic<bool> allocationFailed{false};
thread_local bool endingHere = false;

void OnAllocationFailure() {
  if (allocationFailed.exchange(true)) {
    if (endingHere) {
      // The ending itself ran out: only the terminal is restored.
      RestoreTerminalNow();
      _exit(kExitOutOfMemory);
    }
    for (;;) pause();  // another thread is ending the program
  }
  endingHere = true;
  std::free(endingReserve);
  endingReserve = nullptr;
  if (endingStream == nullptr) {
    ShowFailure(Failure::OutOfMemory());
    EndProgram(kExitOutOfMemory);
  }
  EndProgram(FinishRun(*endingStream, Failure::OutOfMemory()));
}

}  // namespace

void WatchAllocations() {
  if (endingReserve == nullptr) endingReserve = std::malloc(kEndingReserve);
  std::set_new_handler(OnAllocationFailure);
}

void RunStreamIs(TextStream& stream) { endingStream = &stream; }

}  // namespace tev
