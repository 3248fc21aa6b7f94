// tev_pack STRIPPED HELP OUTPUT
//
// Finishes the program file: puts the marker "HeLp", one separator byte,
// the help text (UTF-8 in the repository, code page 866 in the program
// file) and a NUL byte that ends it into a section of its own, .tev_help
// (not loaded, contents only), by objcopy.  A section of its own is kept by
// strip, strip --strip-unneeded and objcopy --strip-debug, which drop
// whatever lies behind the end of an ELF file; after them other ELF data
// follows the help, so the NUL byte tells where it ends (the help never
// holds one).  Then checks that the settings marker "Init" occurs exactly
// once, within the last 64000 bytes where the program looks for it, and
// that the help marker occurs only at the help, which also lies there.
// OUTPUT is written under a fresh name beside it and renamed into place,
// so a program still running from OUTPUT does not keep it from being
// finished.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp866.h"

#ifndef TEV_OBJCOPY
#define TEV_OBJCOPY "objcopy"
#endif

extern char** environ;

namespace {

constexpr std::size_t kTailWindow = 64000;
constexpr const char* kHelpSection = ".tev_help";

bool Slurp(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !in.bad();
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "tev_pack: %s\n", why.c_str());
  return 1;
}

// UTF-8 text to code page 866; false at broken UTF-8 or at a character code
// page 866 lacks.
bool ToCp866(const std::string& utf8, std::string& out, std::size_t& badOffset) {
  for (std::size_t i = 0; i < utf8.size();) {
    const tev::Utf8Char c = tev::DecodeUtf8(std::string_view(utf8).substr(i));
    int b = c.status == tev::Utf8Char::kComplete ? tev::UnicodeToCp866(c.code) : -1;
    if (b < 0) {
      badOffset = i;
      return false;
    }
    out.push_back(static_cast<char>(b));
    i += c.length;
  }
  return true;
}

std::size_t Count(const std::string& text, const std::string& what, std::size_t& first) {
  std::size_t n = 0;
  first = std::string::npos;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    if (n++ == 0) first = at;
  }
  return n;
}

// The pager shows one text line on one 80-column row, the cursor standing
// after it: a line of more than 79 characters would not fit.
bool LinesFit(const std::string& cp866, std::size_t& longLine) {
  std::size_t line = 1;
  std::size_t width = 0;
  for (char c : cp866) {
    if (c == '\n') {
      ++line;
      width = 0;
    } else if (c != '\r' && c != '\f' && ++width > 79) {
      longLine = line;
      return false;
    }
  }
  return true;
}

// A fresh empty file beside path; its name, or empty when none can be made.
std::string FreshFileBeside(const std::string& path, const char* what) {
  std::string name = path + "." + what + "-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name;
}

// Runs objcopy with the arguments; true when it succeeds.
bool RunObjcopy(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = TEV_OBJCOPY;
  argv.push_back(program.data());
  std::vector<std::string> owned = args;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fresh files of one packing, gone at its end unless renamed into place.
struct Scratch {
  std::vector<std::string> names;
  ~Scratch() {
    for (const std::string& name : names) unlink(name.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: tev_pack STRIPPED HELP OUTPUT");
  const std::string output = argv[3];
  std::string program;
  if (!Slurp(argv[1], program)) return Fail(std::string("cannot read ") + argv[1]);
  std::string helpSource;
  if (!Slurp(argv[2], helpSource)) return Fail(std::string("cannot read ") + argv[2]);
  std::string help;
  std::size_t bad = 0;
  if (!ToCp866(helpSource, help, bad)) {
    return Fail("help text: character outside code page 866 at byte " + std::to_string(bad));
  }
  std::size_t longLine = 0;
  if (!LinesFit(help, longLine)) {
    return Fail("help text: line " + std::to_string(longLine) + " is longer than 79 characters");
  }
  if (std::size_t nul = help.find('\0'); nul != std::string::npos) {
    return Fail("help text: a NUL byte, which ends the help, at byte " + std::to_string(nul));
  }
  // Built at run time so that this tool's own text does not matter either.
  std::string helpMarker = std::string("He") + "Lp";
  std::string initMarker = std::string("In") + "it";

  std::size_t firstHelp = 0;
  if (Count(program + help, helpMarker, firstHelp) != 0) {
    return Fail("the help marker occurs in the program or in the help text");
  }
  const std::string section = helpMarker + '\x1A' + help + '\0';

  Scratch scratch;
  const std::string sectionFile = FreshFileBeside(output, "help");
  const std::string packed = FreshFileBeside(output, "new");
  if (sectionFile.empty() || packed.empty()) return Fail("cannot write the program file");
  scratch.names = {sectionFile, packed};
  {
    std::ofstream out(sectionFile, std::ios::binary | std::ios::trunc);
    out << section;
    out.close();
    if (!out) return Fail("cannot write the help section");
  }
  if (!RunObjcopy({"--add-section", std::string(kHelpSection) + "=" + sectionFile,
                   "--set-section-flags", std::string(kHelpSection) + "=contents,readonly",
                   argv[1], packed})) {
    return Fail("objcopy could not add the help section");
  }

  std::string finished;
  if (!Slurp(packed, finished)) return Fail("cannot read the program file back");
  std::size_t helpAt = 0;
  if (Count(finished, helpMarker, helpAt) != 1 ||
      finished.compare(helpAt, section.size(), section) != 0) {
    return Fail("the help marker does not occur exactly once, at the whole help");
  }
  if (finished.size() - helpAt > kTailWindow) {
    return Fail("the help lies outside the last 64000 bytes");
  }
  std::size_t firstInit = 0;
  std::size_t inits = Count(finished, initMarker, firstInit);
  if (inits != 1) {
    return Fail("the settings marker occurs " + std::to_string(inits) + " times, not once");
  }
  if (finished.size() - firstInit > kTailWindow) {
    return Fail("the settings marker lies outside the last 64000 bytes");
  }
  if (chmod(packed.c_str(), 0755) != 0 || rename(packed.c_str(), output.c_str()) != 0) {
    return Fail("cannot write the program file");
  }
  scratch.names = {sectionFile};
  return 0;
}
