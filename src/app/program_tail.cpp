#include "app/program_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/conversions.h"
#include "base/heap.h"
#include "base/posix_io.h"

namespace tev {
namespace {

// Each marker is kept with every byte one higher and lowered through a
// volatile step, which the compiler cannot fold back into the marker.
std::string Lowered(std::string_view raised) {
  static volatile std::uint8_t step = 1;
  std::string marker;
  for (char c : raised) marker.push_back(static_cast<char>(static_cast<std::uint8_t>(c) - step));
  return marker;
}

}  // namespace

std::string SettingsSignature() { return Lowered("Joju;"); }
std::string HelpMarker() { return Lowered("IfMq"); }

ProgramTail::~ProgramTail() {
  heap::Release(buffer_, length_);
  if (fd_ >= 0) close(fd_);
}

bool ProgramTail::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (fstat(fd_, &st) != 0) st.st_size = 0;
  size_ = st.st_size;
  std::size_t window = std::min({kTailWindow, static_cast<std::size_t>(size_), heap::LargestFree()});
  buffer_ = static_cast<std::uint8_t*>(heap::Allocate(window));
  if (buffer_ == nullptr) return true;  // an empty window: no marker
  length_ = window;
  std::memset(buffer_, 0, length_);
  (void)ReadFully(fd_, buffer_, length_, windowStart());  // a failed read: the rest stays zero
  return true;
}

std::int64_t ProgramTail::Find(const std::string& marker) const {
  if (buffer_ == nullptr) return -1;
  return FindBytes(buffer_, length_, reinterpret_cast<const std::uint8_t*>(marker.data()),
                   marker.size());
}

}  // namespace tev
