/*
 * Locates one user's settings file and moves the settings block to and from it as raw bytes. The
 * path comes from the environment or the password database and may be empty, which a caller must
 * check before passing it on. Reading fills a scratch buffer and touches the caller's block only
 * after every check has passed; writing builds a separate file and commits it last.
 */
#include "app/user_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/program_tail.h"
#include "app/replacement_file.h"
#include "base/posix_io.h"

namespace tev {
namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (Absolute(home)) return home;
  const struct passwd* entry = getpwuid(geteuid());
  return entry != nullptr && Absolute(entry->pw_dir) ? entry->pw_dir : std::string();
}

// The path must hold a slash. "/a/b" gives "/a", while "/a" gives "/", since cutting at position 0
// would leave an empty name.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the directory and every missing one above it, each with mode 0700.
bool MakeDirectories(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST) return true;
  // Only ENOENT means that a parent is missing; other errors end the attempt, and "/" stops the
  // recursion. The retry after the parents are made accepts EEXIST too, as another process may
  // have been quicker.
  if (errno != ENOENT || directory == "/") return false;
  return MakeDirectories(DirectoryOf(directory)) &&
         (mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

std::string UserSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (Absolute(config)) return std::string(config) + "/tev/settings";
  std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.config/tev/settings";
}

bool UserSettingsExist(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as present.
  return lstat(path.c_str(), &st) == 0;
}

bool ReadUserSettings(const std::string& path, std::span<std::uint8_t> block) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<std::uint8_t> bytes(block.size());
  const std::string signature = SettingsSignature();
  // The order matters: the exact size is known before the bytes are read, and the length test
  // keeps the signature comparison inside the buffer.
  bool wellFormed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::size_t>(st.st_size) == block.size() &&
                    ReadFully(fd, bytes.data(), bytes.size(), 0) &&
                    bytes.size() >= signature.size() &&
                    std::equal(signature.begin(), signature.end(), bytes.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  close(fd);
  if (wellFormed) std::copy(bytes.begin(), bytes.end(), block.begin());
  return wellFormed;
}

bool WriteUserSettings(const std::string& path, std::span<const std::uint8_t> block) {
  if (!MakeDirectories(DirectoryOf(path))) return false;
  // Mode, bytes and fsync all come before Commit, so the final name never stands for a
  // half-written file.
  ReplacementFile file;
  if (!file.Create(path)) return false;
  // The settings are the user's own: nobody else reads them, whatever the
  // umask says.
  return fchmod(file.fd(), 0600) == 0 && WriteAll(file.fd(), block.data(), block.size(), 0) &&
         fsync(file.fd()) == 0 && file.Commit();
}

}  // namespace tev
