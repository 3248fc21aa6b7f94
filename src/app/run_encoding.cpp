#include "app/run_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/texts.h"
#include "base/posix_io.h"
#include "base/text_encoding.h"

namespace tev {
namespace {

constexpr std::size_t kInputSample = 64 * 1024;
constexpr std::size_t kBlock = 64 * 1024;

// The kind of a readable regular file's text, read in blocks up to limit
// bytes (the text is truncated when the file holds more), and only as far
// as a block shows it is not UTF-8; false (kind left alone) when it cannot
// be read.  Nothing else is opened: opening a FIFO would wait for its
// writer, and closing it again would leave that writer without a reader
// before the run opens it.
// "-", standard input, is sampled where it is a regular file, from where
// it stands and without moving it; a pipe's bytes are the run's alone.
bool ClassifyFile(const std::string& path, std::size_t limit, TextKind& kind) {
  struct stat status;
  const bool standardInput = path == "-";
  int fd = -1;
  std::int64_t from = 0;
  if (standardInput) {
    if (fstat(0, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    from = lseek(0, 0, SEEK_CUR);
    fd = 0;
  } else {
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
  }
  bool ok = from >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (ok) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(status.st_size - from, 0));
    const std::size_t wanted = std::min(size, limit);
    TextClassifier classifier;
    std::vector<std::uint8_t> block(std::min(wanted, kBlock));
    for (std::size_t at = 0; ok && at < wanted;) {
      const std::size_t count = std::min(wanted - at, kBlock);
      ok = ReadFully(fd, block.data(), count, from + static_cast<std::int64_t>(at));
      if (ok && !classifier.Add({reinterpret_cast<const char*>(block.data()), count})) break;
      at += count;
    }
    if (ok) kind = classifier.Kind(size > limit);
  }
  if (!standardInput) close(fd);
  return ok;
}

struct FileKind {
  const std::string* path;
  TextKind kind;
};

}  // namespace

bool ParseEncodingChoice(std::string_view value, EncodingChoice& choice) {
  if (value == "866") {
    choice = EncodingChoice::kCp866;
  } else if (value == "UTF8" || value == "UTF-8") {
    choice = EncodingChoice::kUtf8;
  } else if (value == "AUTO") {
    choice = EncodingChoice::kAuto;
  } else {
    return false;
  }
  return true;
}

RunEncoding DecideEncoding(EncodingChoice choice, const std::string& inputPath,
                           const std::vector<std::string>& listPaths) {
  std::vector<FileKind> lists;
  for (const std::string& path : listPaths) {
    TextKind kind = TextKind::kAscii;
    if (ClassifyFile(path, SIZE_MAX, kind)) lists.push_back({&path, kind});
  }
  // An input that cannot be read leaves the choice to the lists.
  FileKind input{&inputPath, TextKind::kAscii};
  ClassifyFile(inputPath, kInputSample, input.kind);

  RunEncoding run;
  if (choice == EncodingChoice::kUtf8) {
    run.encoding = TextEncoding::kUtf8;
  } else if (choice == EncodingChoice::kAuto) {
    bool anyUtf8 = false;
    bool allUtf8OrAscii = true;
    for (const FileKind& list : lists) {
      anyUtf8 = anyUtf8 || list.kind == TextKind::kUtf8;
      allUtf8OrAscii = allUtf8OrAscii && (list.kind == TextKind::kUtf8 ||
                                          list.kind == TextKind::kAscii);
    }
    const bool listsAscii = allUtf8OrAscii && !anyUtf8;
    if (listsAscii ? input.kind == TextKind::kUtf8 : anyUtf8 && allUtf8OrAscii) {
      run.encoding = TextEncoding::kUtf8;
    }
  }

  lists.push_back(input);
  for (const FileKind& file : lists) {
    if (run.encoding == TextEncoding::kCp866 && file.kind == TextKind::kUtf8) {
      run.warnings.push_back(JoinWithName(texts::kFileInUtf8, *file.path));
    } else if (run.encoding == TextEncoding::kUtf8 && file.kind == TextKind::kNotUtf8) {
      run.warnings.push_back(JoinWithName(texts::kFileNotInUtf8, *file.path));
    }
  }
  return run;
}

}  // namespace tev
