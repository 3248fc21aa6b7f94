#include "app/ending.h"

#include <malloc.h>
#include <sys/resource.h>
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
// What the heap asks of the system beyond a request, and keeps of what is
// freed at its top.
constexpr int kHeapTopPad = 64 << 20;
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

bool AddressSpaceLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

}  // namespace

void WatchAllocations() {
  // Large blocks (the trie's arena, the tables built from it, the stream's
  // buffers) come from the system and go back to it when freed.  glibc
  // would otherwise raise this threshold as the loading frees its grown
  // blocks, and keep what they held: a large list's peak memory would be
  // its live memory plus every block it outgrew.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  // Loading a large list builds and drops one large array after another
  // (the rules' records, the sorted texts, the trie, the search index).
  // With room kept at the heap's top they are taken from memory the ones
  // before gave back, where each would otherwise be a mapping of its own,
  // every page of it touched anew (a page fault apiece) and unmapped once
  // freed.  The room is only address space until it is used, but it
  // counts against a limit on address space or data: under one the heap
  // keeps its own small margin, so that what fits the limit still loads.
  if (!AddressSpaceLimited()) mallopt(M_TOP_PAD, kHeapTopPad);
  // Every thread allocates from the one heap.  The helper threads allocate
  // little and seldom, and each would otherwise be given a heap of its own
  // on its first allocation: 64 MiB of address space mapped and cut to size
  // while the other threads run, its memory not reused by the loading that
  // follows.
  mallopt(M_ARENA_MAX, 1);
  if (endingReserve == nullptr) endingReserve = std::malloc(kEndingReserve);
  std::set_new_handler(OnAllocationFailure);
}

void RunStreamIs(TextStream& stream) { endingStream = &stream; }

}  // namespace tev
