// Keys and mouse events for the keyboard in tests: a KeySource that hands
// out what the test queued, one event per poll in the order queued, and
// then nothing more (every wait is answered with Esc, as without a
// terminal).
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <variant>

#include "console/keyboard.h"

namespace tev::test {

class ScriptedKeys : public KeySource {
 public:
  void Key(std::uint8_t ch, std::uint8_t scan = 0) { events_.push_back(KeyEvent{ch, scan}); }
  void Text(std::string_view cp866) {
    for (char c : cp866) Key(static_cast<std::uint8_t>(c));
  }
  void Mouse(MouseEvent event) { events_.push_back(event); }
  void Clear() { events_.clear(); }
  bool Empty() const { return events_.empty(); }

  bool Poll(int, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) override {
    if (events_.empty()) return false;
    if (const auto* key = std::get_if<KeyEvent>(&events_.front())) {
      keys.push_back(*key);
    } else {
      mouse.push_back(std::get<MouseEvent>(events_.front()));
    }
    events_.pop_front();
    return true;
  }
  void SetMouseReporting(bool) override {}

 private:
  std::deque<std::variant<KeyEvent, MouseEvent>> events_;
};

}  // namespace tev::test
