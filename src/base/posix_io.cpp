/*
 * Repeats write, pwrite or pread, moving the pointer on and shrinking size by what each call
 * transferred; a size of zero succeeds without any call.
 */
#include "base/posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace tev {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    // Tested before the failure check below, which would otherwise end the loop on EINTR.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t put = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
    // pwrite keeps no position, so offset advances here: 4 of 10 bytes written at 100 leave 6 for
    // 104.
    offset += put;
  }
  return true;
}

bool ReadFully(int fd, void* data, std::size_t size, std::int64_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace tev
