// Whole byte ranges read from and written to file descriptors.
//
// Each call goes on until every byte is moved: a call that a signal
// interrupts (EINTR) is made again, and a partial transfer goes on from
// where it stopped.  Any other failure ends it with false: an error (errno
// tells which), a write that moves nothing, a read that meets the end of
// the file.  What was moved before stays moved: written bytes stay in the
// file, read bytes stay in the buffer.  The positional forms (pwrite,
// pread) leave the descriptor's file position alone.
//
// WriteAll is async-signal-safe: it only calls write(2) and pwrite(2),
// allocates nothing and takes no lock, so signal handlers may use it (it
// may change errno).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

// Writes size bytes at the file position (or to the pipe, the terminal).
bool WriteAll(int fd, const void* data, std::size_t size);
// Writes size bytes at offset.
bool WriteAll(int fd, const void* data, std::size_t size, std::int64_t offset);
// Reads exactly size bytes at offset; false on an error or a shorter file.
bool ReadFully(int fd, void* data, std::size_t size, std::int64_t offset);

}  // namespace tev
