// tev_pack STRIPPED HELP OUTPUT
//
// Finishes the program file: appends the marker "HeLp", one separator byte
// and the help text (UTF-8 in the repository, code page 866 in the program
// file), then checks that the settings marker "Init" occurs exactly once,
// within the last 64000 bytes where the program looks for it, and that the
// help marker occurs only where it was appended.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/cp866.h"

namespace {

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: tev_pack STRIPPED HELP OUTPUT");
  std::string program = Slurp(argv[1]);
  std::string help;
  std::size_t bad = 0;
  if (!ToCp866(Slurp(argv[2]), help, bad)) {
    return Fail("help text: character outside code page 866 at byte " + std::to_string(bad));
  }
  std::size_t longLine = 0;
  if (!LinesFit(help, longLine)) {
    return Fail("help text: line " + std::to_string(longLine) + " is longer than 79 characters");
  }
  // Built at run time so that this tool's own text does not matter either.
  std::string helpMarker = std::string("He") + "Lp";
  std::string initMarker = std::string("In") + "it";

  std::size_t firstHelp = 0;
  if (Count(program + help, helpMarker, firstHelp) != 0) {
    return Fail("the help marker occurs in the program or in the help text");
  }
  std::string finished = program + helpMarker + '\x1A' + help;
  std::size_t firstInit = 0;
  std::size_t inits = Count(finished, initMarker, firstInit);
  if (inits != 1) {
    return Fail("the settings marker occurs " + std::to_string(inits) + " times, not once");
  }
  if (finished.size() - firstInit > 64000) {
    return Fail("the settings marker lies outside the last 64000 bytes");
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << finished;
  out.close();
  if (!out) return Fail("cannot write the program file");
  chmod(argv[3], 0755);
  return 0;
}
