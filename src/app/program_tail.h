// The tail of the program file, where the settings block and the help text
// lie: the last bytes of the file, at most 64000 and at most what the heap
// can hold, read into a heap buffer, and the markers searched in them.
//
// The markers are built at run time: the program file must hold "Init" and
// "HeLp" only at their one place each (the block, the help section), so no
// code or data may carry the four bytes in a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tev {

inline constexpr std::size_t kTailWindow = 64000;

// "Init:", the whole signature of the settings block: its marker "Init"
// and the colon behind it, so that a stray "Init" in a program file not
// finished by the build (a name in a symbol table) is never taken for it.
std::string SettingsSignature();
// "HeLp", the marker at the start of the help text.
std::string HelpMarker();

class ProgramTail {
 public:
  ProgramTail() = default;
  ~ProgramTail();
  ProgramTail(const ProgramTail&) = delete;
  ProgramTail& operator=(const ProgramTail&) = delete;

  // Opens the file read-only and reads its tail; false when it cannot be
  // opened.  A failed read leaves the unread part of the window zero.
  bool Open(const std::string& path);

  int fd() const { return fd_; }
  off_t fileSize() const { return size_; }
  off_t windowStart() const { return size_ - static_cast<off_t>(length_); }
  const std::uint8_t* bytes() const { return buffer_; }
  std::size_t length() const { return length_; }

  // Position of the first occurrence in the window, -1 when there is none.
  std::int64_t Find(const std::string& marker) const;

 private:
  int fd_ = -1;
  off_t size_ = 0;
  std::uint8_t* buffer_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace tev
