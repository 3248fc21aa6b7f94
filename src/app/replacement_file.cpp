/*
 * Builds a file beside its target and puts it in place by rename. Create opens it, the caller
 * writes through fd(), and Commit names it if needed, closes it and renames it. The destructor
 * removes whatever still has a hidden name.
 */
#include "app/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tev {
namespace {

// Gives the anonymous file fd the name path, which must not exist.
bool LinkAnonymous(int fd, const std::string& path) {
  // Following this link leads to the open file itself; without AT_SYMLINK_FOLLOW the link in /proc
  // would be the source.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) close(fd_);
  if (!name_.empty()) unlink(name_.c_str());
}

bool ReplacementFile::Create(const std::string& target) {
  target_ = target;
  std::size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  hidden_ = directory + "/." + base + ".";
  fd_ = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // Held before the name exists, so that no such signal can end the program between making the
  // file and noting its name.
  held_.emplace(std::initializer_list<int>{SIGTERM, SIGHUP, SIGQUIT, SIGINT});
  std::string pattern = hidden_ + "XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd_ < 0) return false;
  name_ = pattern;
  return true;
}

bool ReplacementFile::Commit() {
  bool done = true;
  if (name_.empty()) {
    held_.emplace(std::initializer_list<int>{SIGTERM, SIGHUP, SIGQUIT, SIGINT});
    done = false;
    for (int attempt = 0; attempt < 100 && !done; ++attempt) {
      std::string name = hidden_ + std::to_string(getpid()) + "-" + std::to_string(attempt);
      done = LinkAnonymous(fd_, name);
      if (done) name_ = name;
      // Only a name already taken is worth another attempt.
      if (!done && errno != EEXIST) break;
    }
  }
  // close stands first so that it runs even when linking failed.
  done = close(fd_) == 0 && done;
  fd_ = -1;
  done = done && rename(name_.c_str(), target_.c_str()) == 0;
  // After a failure the name stays, and the destructor unlinks it.
  if (done) name_.clear();  // it is the target now
  return done;
}

}  // namespace tev
