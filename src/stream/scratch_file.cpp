#include "stream/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tev {

int CreateScratchFile(const char* directory) {
  // O_EXCL: the file can never be given a name afterwards, not even
  // through /proc.
  int fd = open(directory, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system (or kernel) without O_TMPFILE answers one of these; any
  // other error (no such directory, no permission, no room) holds for a
  // named file as well.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  return CreateUnlinkedFile(directory);
}

int CreateUnlinkedFile(const char* directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += ".tev-scratch-XXXXXX";
  // mkostemp creates with O_CREAT | O_EXCL and mode 0600: an existing name
  // (a file, a directory, a symbolic link even when dangling) is never used.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (unlink(path.c_str()) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace tev
