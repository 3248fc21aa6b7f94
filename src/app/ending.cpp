#include "app/ending.h"

#include <malloc.h>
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
// Blocks from this size on are mapped on their own.
constexpr int kOwnMappingFrom = 256 << 10;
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
  // Large blocks (the trie's arena, the tables built from it, the stream's
  // buffers) come from the system and go back to it when freed.  glibc
  // would otherwise raise this threshold as the loading frees its grown
  // blocks, and keep what they held: a large list's peak memory would be
  // its live memory plus every block it outgrew.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  if (endingReserve == nullptr) endingReserve = std::malloc(kEndingReserve);
  std::set_new_handler(OnAllocationFailure);
}

void RunStreamIs(TextStream& stream) { endingStream = &stream; }

}  // namespace tev
