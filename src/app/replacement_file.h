// A new file that takes the place of another by rename: the other is never
// half-written, and no ending of the program leaves the new one behind.
//
// The new file is made in the target's directory (so that rename replaces
// the target atomically) without a name (O_TMPFILE); where the file system
// lacks that, under a fresh hidden name (".NAME." and six characters), with
// the signals that end the program (SIGTERM, SIGHUP, SIGQUIT, SIGINT) held
// from then on.  Commit gives an anonymous file a fresh hidden name and
// renames it over the target with those signals held; held signals arrive
// once the object is gone.  An uncommitted file, or one whose commit fails,
// goes.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "base/signals_held.h"

namespace tev {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file (mode 0600, less the umask) for target; false when
  // it cannot be made.
  bool Create(const std::string& target);
  int fd() const { return fd_; }
  // Closes the file and renames it over the target; false when either
  // fails, the new file then gone.
  bool Commit();

 private:
  // The ending signals, held while the new file may be left with a name.
  std::optional<SignalsHeld> held_;  // declared first: released last
  std::string target_;
  std::string hidden_;  // the prefix of its hidden names
  std::string name_;    // its name, once it has one
  int fd_ = -1;
};

}  // namespace tev
