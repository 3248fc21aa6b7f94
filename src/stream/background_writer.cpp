#include "stream/background_writer.h"

#include <cerrno>

#include "base/posix_io.h"
#include "base/signals_held.h"

namespace tev {

BackgroundWriter::BackgroundWriter() : thread_(StartHelperThread([this] { Work(); })) {}

BackgroundWriter::~BackgroundWriter() {
  (void)Finish();
  stopping_.store(true);
  jobGate_.Wake();
  thread_.join();
}

bool BackgroundWriter::WaitFor(std::uint64_t most) {
  doneGate_.Await([&] { return failed_.load() || posted_.load() - done_.load() <= most; });
  if (!failed_.load()) return true;
  // The writes after the failed one are dropped, all of them, before the
  // failure counts as reported.
  doneGate_.Await([&] { return posted_.load() == done_.load(); });
  failed_.store(false);
  return false;
}

bool BackgroundWriter::Start(int fd, const std::uint8_t* bytes, std::size_t count,
                             std::int64_t offset) {
  if (!WaitFor(kQueue - 1)) return false;
  const std::uint64_t n = posted_.load();
  jobs_[n % kQueue] = Job{fd, bytes, count, offset};
  posted_.store(n + 1);
  jobGate_.Wake();
  return true;
}

bool BackgroundWriter::Finish() { return WaitFor(0); }

void BackgroundWriter::Work() {
  std::uint64_t made = 0;
  for (;;) {
    jobGate_.Await([&] { return stopping_.load() || posted_.load() != made; });
    if (posted_.load() == made) return;  // stopping, nothing handed over
    // Until a failure is reported, the writes after it are dropped.
    if (!failed_.load()) {
      const Job& job = jobs_[made % kQueue];
      const bool written = job.offset < 0 ? WriteAll(job.fd, job.bytes, job.count)
                                          : WriteAll(job.fd, job.bytes, job.count, job.offset);
      if (!written) {
        error_ = errno;
        failed_.store(true);
      }
    }
    ++made;
    done_.store(made);
    // The caller, when it sleeps, is woken once half the queue is free (it
    // waits for room then), all is done or a write failed: each waking
    // costs this thread a system call.
    if (failed_.load() || posted_.load() - made <= kQueue / 2) doneGate_.Wake();
  }
}

}  // namespace tev
