/*
 * Splits one command-line argument into key and value and applies the result to the run state, the
 * settings block or the screen messages. SplitOption decides whether an argument is an option at
 * all; HandleOption then picks the case by its upper-cased key. Settings are changed in memory at
 * once, and settingsChanged only records that they need saving. A bad value is reported on
 * standard output and leaves the setting as it was.
 */
#include "app/options.h"

#include "base/conversions.h"
#include "ui/messages.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "app/texts.h"

namespace tev {
namespace {

// A character appended to a full string is dropped.
void AppendChar(std::string& text, char c) {
  if (text.size() < kMaxText) text.push_back(c);
}

// "/home/me/rules" is a path, not an option: its key holds a further "/".
// The code prefix option has the key "/" alone.
bool IsAbsolutePath(std::string_view argument) {
  // Only the part before "=" is tested, so "/P=/home/me" stays an option. Without "=", npos - 1 is
  // still a huge count and the key is the whole rest.
  std::string_view key = argument.substr(1, argument.find('=') - 1);
  return key != "/" && key.find('/') != std::string_view::npos;
}

void SetTopMargin(RunState& state, std::string_view value) {
  std::int16_t number = 20;
  // A value that does not parse becomes 20, the first number out of range, and so ends in the
  // message below.
  if (!ParseInteger(value, number)) number = 20;
  // Compared without sign: a negative margin is a large number.
  if (static_cast<std::uint16_t>(number) < 20) {
    // The margin 0..19 is kept as the first row below it: "/UP=5" stores 6.
    TheSettings().topRow = static_cast<std::uint8_t>(number + 1);
    state.settingsChanged = true;
  } else {
    DosWriteLine(JoinCut({texts::kBadTopMargin, value}));
  }
}

// One character is taken literally; anything else is a hexadecimal code.
void SetCodePrefix(RunState& state, std::string_view value) {
  std::uint8_t prefix = 0;
  // The length is tested first, so "5" gives the code of that digit, 53, and not 5.
  if (value.size() == 1) {
    prefix = static_cast<std::uint8_t>(value[0]);
  } else if (!ParseHexByte(value, prefix)) {
    DosWriteLine(JoinCut({texts::kBadCodePrefix, value}));
    return;
  }
  TheSettings().codePrefix = prefix;
  state.settingsChanged = true;
}

// The colour setting an option key names, or nullptr.
std::uint8_t* ColourOf(std::string_view key) {
  // The pointer leads into the settings block itself, so SetColor changes the setting in place.
  SettingsBlock& settings = TheSettings();
  if (key == "CW") return &settings.windowColor;
  if (key == "CA") return &settings.questionColor;
  if (key == "CD") return &settings.textColor;
  if (key == "CS") return &settings.highlightColor;
  if (key == "CN") return &settings.buttonColor;
  if (key == "CC") return &settings.currentButtonColor;
  if (key == "CH") return &settings.hotKeyColor;
  return nullptr;
}

}  // namespace

bool SplitOption(std::string_view argument, std::string& key, std::string& value,
                 std::string& rawValue) {
  key.clear();
  value.clear();
  rawValue.clear();
  if (argument.size() < 2 || argument[0] != '/' || IsAbsolutePath(argument)) return false;
  bool inValue = false;
  // Only the first "=" separates: "/p=a=b" gives key "P", value "A=B" and raw value "a=b".
  for (char c : argument.substr(1)) {
    if (inValue) {
      AppendChar(value, UpperAscii(c));
      AppendChar(rawValue, c);
    } else if (c == '=') {
      inValue = true;
    } else {
      AppendChar(key, UpperAscii(c));
    }
  }
  return true;
}

void HandleOption(RunState& state, const std::string& key, const std::string& value,
                  std::string_view rawValue) {
  if (key == "N") {
    SetScreenMessages(false);
  } else if (key == "?") {
    state.helpRequested = true;
  } else if (key == "P") {
    SetListDirectory(rawValue);
    state.settingsChanged = true;
  } else if (key == "SET") {
    state.settingsRequested = true;
  } else if (key == "UP") {
    SetTopMargin(state, value);
  } else if (key == "/") {
    SetCodePrefix(state, value);
  } else if (key == "E") {
    EncodingChoice choice;
    // The choice is parsed into a local, so a bad value keeps the choice already in the state. It
    // belongs to this run only, hence no settingsChanged.
    if (ParseEncodingChoice(value, choice)) {
      state.encodingChoice = choice;
    } else {
      DosWriteLine(JoinCut({texts::kBadEncoding, value}));
    }
  } else if (std::uint8_t* colour = ColourOf(key)) {
    if (SetColor(*colour, value)) state.settingsChanged = true;
  } else {
    DosWriteLine(JoinCut({texts::kBadOption, key}));
  }
}

bool SetColor(std::uint8_t& colour, std::string_view value) {
  std::uint8_t parsed = 0;
  // The length test holds the value to two digits; the colour is written only after both tests
  // pass.
  if (value.size() == 2 && ParseHexByte(value, parsed)) {
    colour = parsed;
    return true;
  }
  DosWriteLine(JoinCut({texts::kBadColour, value}));
  return false;
}

bool LacksExtension(std::string_view name) {
  // A longer extension does not count: of "x.rules" only "ules" is looked at, so the name lacks
  // one, while "x.tev" has one.
  std::string_view tail = name.size() > 4 ? name.substr(name.size() - 4) : name;
  return tail.find('.') == std::string_view::npos;
}

}  // namespace tev
