// Kept apart from the rest of the console: term.h defines many short macros.
#include "console/terminfo_keys.h"

#include <curses.h>
#include <term.h>

namespace tev {

std::vector<KeySequence> TerminfoKeys(int fd) {
  struct Capability {
    const char* name;
    KeyEvent key;
  };
  static constexpr Capability kCapabilities[] = {
      {"kcuu1", {0, 72}}, {"kcud1", {0, 80}}, {"kcuf1", {0, 77}}, {"kcub1", {0, 75}},
      {"khome", {0, 71}}, {"kend", {0, 79}},  {"kpp", {0, 73}},   {"knp", {0, 81}},
      {"kich1", {0, 82}}, {"kdch1", {0, 83}}, {"kf1", {0, 59}},   {"kf2", {0, 60}},
      {"kf3", {0, 61}},   {"kf4", {0, 62}},   {"kf5", {0, 63}},   {"kf6", {0, 64}},
      {"kf7", {0, 65}},   {"kf8", {0, 66}},   {"kf9", {0, 67}},   {"kf10", {0, 68}},
      {"kf11", {0, 133}}, {"kf12", {0, 134}}, {"kcbt", {0, 15}},  {"kent", {13, 28}},
  };
  std::vector<KeySequence> sequences;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return sequences;
  for (const Capability& capability : kCapabilities) {
    const char* bytes = tigetstr(capability.name);
    if (bytes == nullptr || bytes == reinterpret_cast<char*>(-1)) continue;
    // Only Esc sequences: single bytes (Backspace, Tab) are decoded directly.
    if (bytes[0] != '\x1b' || bytes[1] == '\0') continue;
    sequences.push_back(KeySequence{bytes, capability.key});
  }
  del_curterm(cur_term);
  return sequences;
}

}  // namespace tev
