#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/program_tail.h"
#include "app/replacement_file.h"
#include "app/texts.h"
#include "app/user_settings.h"
#include "base/conversions.h"
#include "base/cp866.h"
#include "base/posix_io.h"
#include "base/shown_text.h"
#include "stream/texts.h"
#include "ui/messages.h"

namespace tev {
namespace {

// The banner, padded with blanks to the 80 characters of one screen row.
inline constexpr Cp866Text kBannerText{"tev - поиск и замена текста по спискам замен"};
static_assert(kBannerText.size <= 80, "the banner fills at most one screen row");

constexpr std::array<std::uint8_t, 80> ScrambledBanner() {
  std::array<std::uint8_t, 80> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto plain = static_cast<std::uint8_t>(i < kBannerText.size ? kBannerText.bytes[i] : ' ');
    bytes[i] = plain ^ kBannerMask;
  }
  return bytes;
}

constexpr SettingsBlock InitialBlock() {
  SettingsBlock block{};
  // Written character by character: the marker stands only here.
  const char signature[5] = {'I', 'n', 'i', 't', ':'};
  for (int i = 0; i < 5; ++i) block.signature[i] = signature[i];
  block.topRow = 1;
  block.windowColor = 0x08;
  block.questionColor = 0x03;
  block.textColor = 0x07;
  block.highlightColor = 0x8F;
  block.buttonColor = 0x0E;
  block.currentButtonColor = 0x70;
  block.hotKeyColor = 0x05;
  block.codePrefix = '\'';
  constexpr char kDirectory[] = "C:\\TOOLS\\#TXT\\";
  block.listDirectory[0] = sizeof kDirectory - 1;
  for (std::size_t i = 0; i + 1 < sizeof kDirectory; ++i) {
    block.listDirectory[i + 1] = static_cast<std::uint8_t>(kDirectory[i]);
  }
  block.sealFlag = 0;
  auto banner = ScrambledBanner();
  for (std::size_t i = 0; i < 80; ++i) block.banner[i] = banner[i];
  return block;
}

// The block in the program's initialised data: SaveSettings patches it in
// the program file, so the next run starts with the values last saved.  It
// has a section of its own, which the linker places behind all other
// initialised data, so that the block lies near the end of the program file
// (within the last 64000 bytes, where SaveSettings looks) however large the
// rest of the data grows.
[[gnu::used, gnu::section(".tevsettings")]] SettingsBlock settingsBlock = InitialBlock();

void ReportCannotOpen(const std::string& path) {
  const ShownText message = JoinWithName(stream_texts::kCannotOpenFile, path);
  StatusMessage(message.text, message.encoding);
}

// Copies the whole original into the fresh file, then lays the in-memory
// block over the copy at blockOffset.
bool WritePatchedCopy(int from, int to, off_t size, off_t blockOffset) {
  static constexpr std::size_t kChunk = 65536;
  std::array<std::uint8_t, kChunk> chunk;
  for (off_t at = 0; at < size;) {
    auto n = static_cast<std::size_t>(std::min<off_t>(size - at, kChunk));
    if (!ReadFully(from, chunk.data(), n, at) || !WriteAll(to, chunk.data(), n, at)) return false;
    at += static_cast<off_t>(n);
  }
  return WriteAll(to, &settingsBlock, sizeof settingsBlock, blockOffset);
}

// Gives the copy exactly the extended attributes of the original (file
// capabilities, security labels, access lists, the user's own): first the
// ones it lacks go (a new file inherits its directory's default access
// list, which the program must not gain by a save), then every one of the
// original's is set.  False when one cannot be read, removed or set, so
// that a save never silently changes them.
bool CopyExtendedAttributes(int from, int to) {
  auto names = [](int fd, std::vector<char>& list) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a file system without them
    list.resize(static_cast<std::size_t>(size));
    size = flistxattr(fd, list.data(), list.size());
    if (size < 0) return false;
    list.resize(static_cast<std::size_t>(size));
    return true;
  };
  std::vector<char> own;
  std::vector<char> theirs;
  if (!names(from, theirs) || !names(to, own)) return false;
  for (std::size_t at = 0; at < own.size(); at += std::strlen(own.data() + at) + 1) {
    const char* name = own.data() + at;
    if (fgetxattr(from, name, nullptr, 0) >= 0) continue;
    if (errno != ENODATA || fremovexattr(to, name) != 0) return false;
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < theirs.size(); at += std::strlen(theirs.data() + at) + 1) {
    const char* name = theirs.data() + at;
    ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    value.resize(static_cast<std::size_t>(length));
    length = fgetxattr(from, name, value.data(), value.size());
    if (length < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
      return false;
    }
  }
  return true;
}

// True when the user may write the program file itself: its mode grants
// writing to someone and the access check grants it to this user.  A file
// that is not the user's to write is never replaced, whatever its
// directory allows.
bool MayWrite(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// True when the user may replace the program file: write the file itself
// (MayWrite) and its directory, where the copy is made.
bool MayReplace(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !MayWrite(path, st)) return false;
  std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0                ? std::string("/")
                                                            : path.substr(0, slash);
  return faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0;
}

// A running program file cannot be written in place, so a patched copy is
// made beside it (ReplacementFile) with the original's owner, mode and
// extended attributes, synced and renamed over the original.  Owner, mode
// and attributes are set after the bytes are written, since writing and
// changing the owner clear file capabilities and the set-user-ID bit.  The
// original is never left half-written: on any failure the copy goes.
bool ReplaceWithPatchedCopy(const std::string& path, const ProgramTail& tail, off_t blockOffset) {
  struct stat st {};
  if (fstat(tail.fd(), &st) != 0 || !MayWrite(path, st)) return false;
  ReplacementFile copy;
  if (!copy.Create(path)) return false;
  bool done = WritePatchedCopy(tail.fd(), copy.fd(), tail.fileSize(), blockOffset);
  struct stat made {};
  done = done && fstat(copy.fd(), &made) == 0;
  if (done && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
    // Only a privileged user (or the owner, for a group of their own) can
    // give the copy the original's owner; one who cannot would leave the
    // program with another owner, so no save.
    done = fchown(copy.fd(), st.st_uid, st.st_gid) == 0;
  }
  done = done && CopyExtendedAttributes(tail.fd(), copy.fd()) &&
         fchmod(copy.fd(), st.st_mode & 07777) == 0 && fsync(copy.fd()) == 0;
  return done && copy.Commit();
}

std::span<std::uint8_t> BlockBytes() {
  return {reinterpret_cast<std::uint8_t*>(&settingsBlock), sizeof settingsBlock};
}

// The block into the per-user file; when it cannot be written the settings
// hold for this run only, and the message says so.
void SaveUserSettings(const std::string& path) {
  if (!WriteUserSettings(path, BlockBytes())) {
    const ShownText message = JoinWithName(texts::kUserSettingsNotWritten, path);
    StatusMessage(message.text, message.encoding);
  }
}

}  // namespace

SettingsBlock& TheSettings() { return settingsBlock; }

DialogLook DialogLookOf(const SettingsBlock& settings) {
  return DialogLook{settings.topRow,           settings.windowColor,    settings.questionColor,
                    settings.textColor,        settings.highlightColor, settings.buttonColor,
                    settings.currentButtonColor, settings.hotKeyColor};
}

std::string ListDirectory() {
  return std::string(reinterpret_cast<const char*>(settingsBlock.listDirectory + 1),
                     settingsBlock.listDirectory[0]);
}

void SetListDirectory(std::string_view directory) {
  directory = directory.substr(0, 255);
  settingsBlock.listDirectory[0] = static_cast<std::uint8_t>(directory.size());
  for (std::size_t i = 0; i < directory.size(); ++i) {
    settingsBlock.listDirectory[i + 1] = static_cast<std::uint8_t>(directory[i]);
  }
}

// Resolved once: after a save has renamed a copy over the program file, the
// link of the running process names the replaced file as deleted.
std::string OwnProgramPath() {
  static const std::string path = [] {
    std::array<char, 4096> target{};
    ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::string();
    return std::string(target.data(), static_cast<std::size_t>(n));
  }();
  return path;
}

void LoadUserSettings() {
  const std::string path = UserSettingsPath();
  if (!path.empty()) ReadUserSettings(path, BlockBytes());
}

// A per-user file that is there is written, well formed or not (the user
// asked to save); without one the program file is, when the user may
// replace it, and otherwise a per-user file is made.
void SaveSettings() {
  const std::string userPath = UserSettingsPath();
  if (!userPath.empty() && UserSettingsExist(userPath)) {
    SaveUserSettings(userPath);
    return;
  }
  std::string path = OwnProgramPath();
  if (path.empty()) {
    StatusMessage(texts::kSettingsNeedDos3);
    return;
  }
  if (!MayReplace(path)) {
    if (userPath.empty()) {
      StatusMessage(texts::kSettingsOnce);
    } else {
      SaveUserSettings(userPath);
    }
    return;
  }
  ProgramTail tail;
  if (!tail.Open(path)) {
    ReportCannotOpen(path);
    return;
  }
  std::int64_t at = tail.Find(SettingsSignature());
  if (at < 0) {
    StatusMessage(texts::kSettingsOnce);
    return;
  }
  if (!ReplaceWithPatchedCopy(path, tail, tail.windowStart() + static_cast<off_t>(at))) {
    ReportCannotOpen(path);
  }
}

void BannerStep() {
  for (std::uint8_t& b : settingsBlock.banner) b ^= kBannerMask;
  if (settingsBlock.sealFlag != 0) {
    settingsBlock.sealFlag = 0;
    SaveSettings();
    return;
  }
  StatusMessage(std::string_view(reinterpret_cast<const char*>(settingsBlock.banner),
                                 sizeof settingsBlock.banner));
}

}  // namespace tev
