// Shared pieces of the fuzz targets: a private working directory, and a
// progress sink and confirmer for runs nobody watches.  A run's failures
// travel up as Failure, so one input's fatal error or list error ends only
// that input.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "engine/interaction.h"

namespace tev::fuzz {

// Once per process: a fresh working directory (the stream creates its
// scratch files in the current directory).
// libFuzzer reads its corpus by relative names between inputs, so each input
// runs in the working directory and returns to the original one after it.
class InWorkDirectory {
 public:
  InWorkDirectory() {
    static int workDirectory = -1;
    if (workDirectory < 0) {
      // Under $TMPDIR where it is set: a memory file system there spares
      // the disk the files every input writes.
      const char* base = std::getenv("TMPDIR");
      std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                            "/tev-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) Fail("working directory");
      Path() = pattern;
      workDirectory = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    original_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workDirectory < 0 || original_ < 0 || fchdir(workDirectory) != 0) Fail("working directory");
  }
  ~InWorkDirectory() {
    if (fchdir(original_) != 0) Fail("original directory");
    close(original_);
  }
  InWorkDirectory(const InWorkDirectory&) = delete;
  InWorkDirectory& operator=(const InWorkDirectory&) = delete;

  // The working directory's absolute path.
  static std::string& Path() {
    static std::string path;
    return path;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::abort();
  }
  int original_ = -1;
};

// Progress nobody watches: nothing shown, Esc never pressed.
class QuietProgress : public ProgressSink {
 public:
  void ShowLine(std::int64_t) override {}
  bool EscPressed() override { return false; }
  void MessageLine(std::string_view, TextEncoding) override {}
};

// For lists without questions: being asked is a fault.
class NoQuestions : public Confirmer {
 public:
  ConfirmAnswer Ask(std::string_view, const MatchContext&, bool) override { std::abort(); }
  void LogChange(std::string_view, const MatchContext&) override { std::abort(); }
};

inline void WriteBytes(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(name);
    std::abort();
  }
}

inline std::string ReadBytes(const char* name) {
  std::string bytes;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

// The names in the working directory beside the given ones: a scratch
// file must never have one.
inline bool OnlyNames(std::initializer_list<std::string_view> names) {
  DIR* dir = opendir(InWorkDirectory::Path().c_str());
  if (dir == nullptr) return false;
  bool only = true;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool known = false;
    for (std::string_view allowed : names) known = known || name == allowed;
    only = only && known;
  }
  closedir(dir);
  return only;
}

// The scratch files (files of the working directory without a name) that
// the process holds open.
inline int OpenScratchFiles() {
  const std::string prefix = InWorkDirectory::Path() + "/";
  constexpr std::string_view kDeleted = " (deleted)";
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(fds)) {
    char link[4096];
    std::string path = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n <= 0) continue;
    std::string_view target(link, static_cast<std::size_t>(n));
    count += target.substr(0, prefix.size()) == prefix && target.size() > kDeleted.size() &&
             target.substr(target.size() - kDeleted.size()) == kDeleted;
  }
  closedir(fds);
  return count;
}

// Fails the input loudly: libFuzzer records it as a crash.
#define TEV_FUZZ_CHECK(condition)                                              \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

}  // namespace tev::fuzz
