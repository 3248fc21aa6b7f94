// Command-line options in-process: each option's effect on the run state
// and the settings block, and its exact error text on standard output.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/conversions.h"
#include "app_fixture.h"
#include "support/process.h"

namespace tev::test {
namespace {

// The run state an option leaves, and whether screen messages stay on.
struct ExpectedState : RunState {
  // RunState has no such field, because option N acts on the flag in ui/messages. It stands here
  // so that one effect function can describe the whole outcome.
  bool screenOutput = true;
};

// One row of the table. Its arguments are handled in order on the same state, so a later one can
// replace an earlier one's value. A null effect means that the state and the settings must stay as
// they were.
struct OptionCase {
  std::vector<std::string> arguments;
  std::string output;  // UTF-8; "\n" stands for the CR LF of DosWriteLine
  // What the options change, applied to the start-up state.
  std::function<void(ExpectedState&, SettingsBlock&)> effect;
};

std::string Expected(const std::string& utf8) {
  std::string out;
  for (char c : Cp(utf8)) {
    // One character becomes two bytes: "x\n" is expected as x, CR, LF.
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

// Stores the text as a length byte followed by the characters, without a terminator:
// "/home/Me/Lists/" gives 15 and then 15 bytes. Bytes behind the text keep their start-up values,
// and an empty text changes just the length byte. The length must fit in one byte.
void Directory(SettingsBlock& s, const std::string& text) {
  s.listDirectory[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(s.listDirectory + 1, text.data(), text.size());
}

// The less obvious rows: /UP stores its value plus one, so 0 gives row 1 and 19 gives row 20,
// while 20 and -1 are refused. A single character after // is the prefix itself ('5', not 0x05),
// and longer values are read as hex with the low byte kept, so 17e gives 0x7E. Colours need
// exactly two hex digits. Error texts show the value upper-cased, x as X.
const std::vector<OptionCase> kOptionCases = {
    {{"/n"}, "", [](ExpectedState& r, SettingsBlock&) { r.screenOutput = false; }},
    {{"/N=anything"}, "", [](ExpectedState& r, SettingsBlock&) { r.screenOutput = false; }},
    {{"/?=1"}, "", [](ExpectedState& r, SettingsBlock&) { r.helpRequested = true; }},
    {{"/set"}, "", [](ExpectedState& r, SettingsBlock&) { r.settingsRequested = true; }},
    {{"/Set=x"}, "", [](ExpectedState& r, SettingsBlock&) { r.settingsRequested = true; }},
    {{"/cw=1f"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.windowColor = 0x1F, r.settingsChanged = true; }},
    {{"/CA=12", "/CD=34", "/CS=56", "/CN=78", "/CC=9a", "/CH=Bc"}, "",
     [](ExpectedState& r, SettingsBlock& s) {
       // Six options in one run must each reach their own field; the mixed-case Bc is read as
       // 0xBC.
       s.questionColor = 0x12, s.textColor = 0x34, s.highlightColor = 0x56;
       s.buttonColor = 0x78, s.currentButtonColor = 0x9A, s.hotKeyColor = 0xBC;
       r.settingsChanged = true;
     }},
    {{"/CW=11", "/CW=22"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.windowColor = 0x22, r.settingsChanged = true; }},
    {{"/CW=1", "/CW=001", "/CH=1G", "/CA"},
     "Неправильный цвет 1\nНеправильный цвет 001\nНеправильный цвет 1G\nНеправильный цвет \n",
     nullptr},
    {{"/UP=19"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.topRow = 20, r.settingsChanged = true; }},
    {{"/up=0"}, "", [](ExpectedState& r, SettingsBlock& s) { s.topRow = 1, r.settingsChanged = true; }},
    {{"/UP=20", "/UP=-1", "/UP=x", "/UP"},
     "Недопустимый отступ сверху 20\nНедопустимый отступ сверху -1\n"
     "Недопустимый отступ сверху X\nНедопустимый отступ сверху \n",
     nullptr},
    {{"//=a"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = 'A', r.settingsChanged = true; }},
    {{"//=5"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = '5', r.settingsChanged = true; }},
    {{"//=3B"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = ';', r.settingsChanged = true; }},
    {{"//=17e"}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = 0x7E, r.settingsChanged = true; }},
    {{"//"}, "", [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = 0, r.settingsChanged = true; }},
    {{"//="}, "",
     [](ExpectedState& r, SettingsBlock& s) { s.codePrefix = 0, r.settingsChanged = true; }},
    {{"//=ZZ"}, "Неправильный префикс кода ZZ\n", nullptr},
    // The directory keeps its letters: file names are case-sensitive.
    {{"/p=/home/Me/Lists/"}, "",
     [](ExpectedState& r, SettingsBlock& s) { Directory(s, "/home/Me/Lists/"), r.settingsChanged = true; }},
    {{"/P"}, "", [](ExpectedState& r, SettingsBlock& s) { Directory(s, ""), r.settingsChanged = true; }},
    // The encoding is not a setting: nothing is stored.
    {{"/e=utf8", "/E=866", "/E=auto", "/E=UTF-8"}, "", nullptr},
    {{"/E=KOI8", "/E"}, "Неправильная кодировка KOI8\nНеправильная кодировка \n", nullptr},
    {{"/xyz=1", "/=5", "/CWX=11"},
     "Неверный параметр - XYZ\nНеверный параметр - \nНеверный параметр - CWX\n", nullptr},
};

class OptionTest : public AppTest {
 protected:
  // Splits and applies the arguments in order and returns what they wrote. A failed ASSERT_TRUE
  // leaves only the lambda, so the capture still ends and fd 1 is put back; the remaining
  // arguments are then skipped.
  std::string Handle(const std::vector<std::string>& arguments) {
    return CaptureOutput([&] {
      std::string key, value, raw;
      for (const std::string& argument : arguments) {
        ASSERT_TRUE(SplitOption(argument, key, value, raw)) << argument;
        HandleOption(state_, key, value, raw);
      }
    });
  }
};

TEST_F(OptionTest, EachOptionChangesExactlyItsSettingOrReportsItself) {
  for (const OptionCase& c : kOptionCases) {
    // SetUp runs once for the whole table, so each row resets the settings, the run state and the
    // message flag itself. Otherwise /n in the first row would keep messages off for the rows
    // after it.
    TheSettings() = initialSettings_;
    state_ = RunState{};
    SetScreenMessages(true);
    std::string label = c.arguments.front();
    EXPECT_EQ(Handle(c.arguments), Expected(c.output)) << label;

    ExpectedState state;
    // The expectation starts from the same settings as the real run, and the effect changes just
    // what the option should.
    SettingsBlock settings = initialSettings_;
    if (c.effect) c.effect(state, settings);
    const RunState& actual = state_;
    EXPECT_EQ(ScreenMessagesOn(), state.screenOutput) << label;
    EXPECT_EQ(actual.helpRequested, state.helpRequested) << label;
    EXPECT_EQ(actual.settingsRequested, state.settingsRequested) << label;
    EXPECT_EQ(actual.settingsChanged, state.settingsChanged) << label;
    // Comparing the whole block also catches a change to a setting that the row does not mention.
    EXPECT_EQ(std::memcmp(&TheSettings(), &settings, sizeof settings), 0) << label;
  }
}

TEST_F(OptionTest, SplitOptionSeparatesKeyValueAndFileArguments) {
  struct Split {
    std::string argument;
    bool option;
    std::string key, value, raw;
  };
  // The key ends at the first "=", so "/p=a/b=C" gives key P, value A/B=C and raw a/b=C. A "/"
  // inside the key makes the argument a file name, but one in the value does not. Key, value and
  // raw are each cut at 255 characters, and all three are empty when the argument is no option.
  const std::vector<Split> cases = {
      {"/", false, "", "", ""},
      {"x", false, "", "", ""},
      {"-N", false, "", "", ""},
      {"/home/me/in.txt", false, "", "", ""},   // absolute path
      {"///", false, "", "", ""},               // key "//" holds a further "/"
      {"//", true, "/", "", ""},
      {"//=;", true, "/", ";", ";"},
      {"/p=a/b=C", true, "P", "A/B=C", "a/b=C"},  // "/" and "=" in the value
      {"/Ab=cD\xA0", true, "AB", "CD\xA0", "cD\xA0"},  // only a..z upper-cased
      {"/=5", true, "", "5", "5"},
      {"/" + std::string(300, 'k') + "=" + std::string(300, 'v'), true, std::string(255, 'K'),
       std::string(255, 'V'), std::string(255, 'v')},
  };
  for (const Split& c : cases) {
    // The old texts show that SplitOption overwrites all three strings, even when it returns
    // false.
    std::string key = "old", value = "old", raw = "old";
    EXPECT_EQ(SplitOption(c.argument, key, value, raw), c.option) << c.argument;
    EXPECT_EQ(key, c.key) << c.argument;
    EXPECT_EQ(value, c.value) << c.argument;
    EXPECT_EQ(raw, c.raw) << c.argument;
  }
}

TEST(OptionConversions, ParseHexByteAndLacksExtension) {
  struct Hex {
    std::string text;
    bool ok;
    int byte;
  };
  // Digits are taken from the left and the low byte is kept: 123 ends as 0x23. A bad digit stops
  // the reading and leaves what came before it, so 1G fails with 1 and G1 with 0. An empty text
  // counts as a valid 0.
  for (const Hex& c : std::vector<Hex>{{"", true, 0}, {"1F", true, 0x1F}, {"ff", true, 0xFF},
                                        {"123", true, 0x23}, {"1G", false, 1}, {"G1", false, 0}}) {
    // No case expects 99, so a byte left unwritten would fail the test.
    std::uint8_t byte = 99;
    EXPECT_EQ(ParseHexByte(c.text, byte), c.ok) << c.text;
    EXPECT_EQ(byte, c.byte) << c.text;
  }
  struct Name {
    std::string name;
    bool lacks;
  };
  // A dot counts as an extension when one to three characters follow it, as in abcd.e and x.tev;
  // the four in a.bcde are too many. The dot in a.b\rules belongs to the directory, so that name
  // still lacks one.
  for (const Name& c : std::vector<Name>{{"rules", true}, {"rules.txt", false}, {"a.b\\rules", true},
                                         {"", true}, {".ab", false}, {"abcd.e", false},
                                         {"a.bcde", true}, {"x.tev", false}}) {
    EXPECT_EQ(LacksExtension(c.name), c.lacks) << c.name;
  }
}

}  // namespace
}  // namespace tev::test
