// Whole runs compared with a direct, character-by-character reading of the
// run's rules: every attempt reads one character, walks the search texts
// with further reads, moves back over what it read too far, and applies the
// rule (column condition, replacement, resume offset, message).  The model
// also keeps the output file as the 16384-byte block writes leave it, so a
// run that ends on "Маркер вышел за пределы файла" is compared too.
//
// The generated inputs mix long stretches that start no search text with
// dense ones, cross the stream's block boundaries, and hold lines near and
// beyond 16384 and 32767 characters; the rules carry offsets of both signs,
// conditions of every kind at many columns, messages, and replacements that
// delete or insert line feeds.
//
// UTF-8 runs (in this process: the program is not told the encoding) are
// compared with the model read the UTF-8 way: columns and resume offsets
// count characters, every bad byte one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text_encoding.h"
#include "engine_support.h"

namespace tev::test {
namespace {

constexpr std::int64_t kBlock = 16384;

struct Rule {
  std::string search;
  std::string replacement;
  int offset = 0;
  char op = ' ';  // ' ' or one of = # < >
  int value = 0;
  std::string message;
};

struct Outcome {
  int exitCode = 0;
  std::string output;  // the output file as the run leaves it
  std::string messages;
};

// The run, read directly: strings for the output and the push-back stack,
// and the output file as block writes and read-backs leave it.  utf8: the
// run's texts are UTF-8.
class Model {
 public:
  Model(const std::vector<Rule>& rules, const std::string& input, bool utf8 = false)
      : input_(input), utf8_(utf8) {
    for (const Rule& rule : rules) {
      bySearch_[rule.search] = &rule;
      for (std::size_t n = 1; n <= rule.search.size(); ++n) prefixes_.insert(rule.search.substr(0, n));
    }
  }

  // Nothing when the rules make the run go on without end.
  std::optional<Outcome> Run() {
    const std::int64_t stepLimit = 40 * static_cast<std::int64_t>(input_.size()) + 100000;
    std::int64_t steps = 0;
    while (!AtEnd()) {
      if (++steps > stepLimit) return std::nullopt;
      if (!Attempt()) return Outcome{1, file_, messages_};
    }
    return Outcome{0, out_, messages_};
  }

 private:
  bool AtEnd() const { return pending_.empty() && next_ == input_.size(); }

  void Write(char c) {
    if (count_ == kBlock) {  // the block goes to the file
      if (file_.size() < static_cast<std::size_t>(pos_ + kBlock)) file_.resize(pos_ + kBlock);
      file_.replace(pos_, kBlock, out_, pos_, kBlock);
      pos_ += kBlock;
      count_ = 0;
    }
    out_.push_back(c);
    ++count_;
    if (c == '\n') ++line_;
  }

  char Read() {
    char c;
    if (!pending_.empty()) {
      c = pending_.back();
      pending_.pop_back();
    } else {
      c = input_[next_++];
    }
    Write(c);
    return c;
  }

  char TakeBack() {
    if (count_ == 0) {  // the last block is read back from the file
      pos_ -= kBlock;
      count_ = kBlock;
    }
    --count_;
    char c = out_.back();
    out_.pop_back();
    if (c == '\n') --line_;
    return c;
  }

  void Back(std::int64_t n) {
    for (; n > 0 && !out_.empty(); --n) pending_.push_back(TakeBack());
  }

  bool Forward(std::int64_t n) {
    for (; n > 0; --n) {
      if (AtEnd()) return false;
      Read();
    }
    return true;
  }

  // The characters of a resume offset: a well-formed UTF-8 sequence or
  // one byte, forward as decoded from the front, back as LastUtf8CharLength
  // steps.
  bool ForwardCharacters(std::int64_t n) {
    for (; n > 0; --n) {
      if (AtEnd()) return false;
      const auto held = static_cast<std::ptrdiff_t>(std::min<std::size_t>(pending_.size(), 4));
      std::string ahead(pending_.rbegin(), pending_.rbegin() + held);
      ahead += input_.substr(next_, 4);
      Read();
      for (std::uint32_t k = FirstUtf8Char(ahead).length; k > 1; --k) Read();
    }
    return true;
  }
  void BackCharacters(std::int64_t n) {
    for (; n > 0 && !out_.empty(); --n) Back(static_cast<std::int64_t>(LastUtf8CharLength(out_)));
  }

  std::int16_t Column() const {
    std::size_t feed = out_.rfind('\n');
    std::size_t column = feed == std::string::npos ? out_.size() : out_.size() - feed - 1;
    if (utf8_) column = CharacterCount(std::string_view(out_).substr(out_.size() - column),
                                       TextEncoding::kUtf8);
    return static_cast<std::int16_t>(column > 32767 ? 32767 : column);
  }

  bool Holds(const Rule& rule, std::int16_t column) const {
    auto value = static_cast<std::int16_t>(rule.value);
    switch (rule.op) {
      case '=': return column == value;
      case '#': return column != value;
      case '<': return column < value;
      case '>': return column > value;
      default: return true;
    }
  }

  // One attempt; false when the run ends on a resume offset past the end.
  bool Attempt() {
    char c = Read();
    if (prefixes_.count(std::string(1, c)) == 0) return true;
    auto column = static_cast<std::int16_t>(Column() + 1);
    std::string path;
    std::int64_t consumed = 1;
    const Rule* best = nullptr;
    for (;;) {
      if (prefixes_.count(path + c) == 0) break;
      path += c;
      if (auto found = bySearch_.find(path); found != bySearch_.end()) best = found->second;
      if (AtEnd()) break;
      c = Read();
      ++consumed;
    }
    if (best == nullptr) {
      Back(consumed - 1);
      return true;
    }
    auto length = static_cast<std::int64_t>(best->search.size());
    Back(consumed - length);
    if (!Holds(*best, column)) {
      Back(length - 1);
      return true;
    }
    for (std::int64_t i = 0; i < length; ++i) TakeBack();
    for (char r : best->replacement) Write(r);
    if (utf8_) {
      if (best->offset > 0 && !ForwardCharacters(best->offset)) return false;
      if (best->offset < 0) BackCharacters(-best->offset);
    } else {
      if (best->offset > 0 && !Forward(best->offset)) return false;
      if (best->offset < 0) Back(-best->offset);
    }
    if (!best->message.empty()) {
      messages_ += std::to_string(line_) + ":" + best->message + "\r\n";
    }
    return true;
  }

  const std::string& input_;
  bool utf8_;
  std::map<std::string, const Rule*> bySearch_;
  std::set<std::string> prefixes_;
  std::size_t next_ = 0;
  std::string pending_;  // the next character to read is at the back
  std::string out_;
  std::int64_t line_ = 1;
  std::string file_;
  std::int64_t pos_ = 0;    // file offset of the output buffer
  std::int64_t count_ = 0;  // characters in the output buffer
  std::string messages_;
};


std::string ListFor(const std::vector<Rule>& rules) {
  std::string list;
  for (const Rule& rule : rules) {
    list.append("//'").append(test::ListField(rule.search)).append("/");
    list.append(test::ListField(rule.replacement)).append("/");
    if (rule.offset > 0) list.append("+");
    if (rule.offset != 0) list.append(std::to_string(rule.offset));
    if (rule.op != ' ') {
      list.append("{|x").append(1, rule.op).append(std::to_string(rule.value)).append("}");
    }
    if (!rule.message.empty()) list.append("{!").append(rule.message).append("}");
    list.append("\r\n");
  }
  return list;
}

// Runs the model and the program, once for each of the test host's
// parallel run options ("--parallel=W,S,N"; none: once without one);
// false when the model found no end.  narrow: the program searches with the
// narrower vectors only.
bool ExpectSameAsModel(const std::vector<Rule>& rules, const std::string& input,
                       bool narrow = false, const std::vector<std::string>& parallel = {}) {
  std::optional<Outcome> expected = Model(rules, input).Run();
  if (!expected) return false;
  std::vector<std::string> runs = parallel.empty() ? std::vector<std::string>{""} : parallel;
  for (const std::string& option : runs) {
    SCOPED_TRACE(option);
    EngineRun run;
    std::vector<std::string> options = {"/N"};
    if (!option.empty()) options.insert(options.begin(), option);
    if (narrow) options.insert(options.begin(), "--narrow-vectors");
    RunResult result = run.Start(ListFor(rules), input, options);
    EXPECT_EQ(result.exitCode, expected->exitCode) << result.err;
    EXPECT_EQ(result.out, expected->messages);
    std::string output = run.Output();
    EXPECT_EQ(output.size(), expected->output.size());
    EXPECT_TRUE(output == expected->output) << "output differs from the model";
    EXPECT_FALSE(run.TemporaryFilesLeft());
  }
  return true;
}

// The same for a UTF-8 run, in this process.
bool ExpectSameAsUtf8Model(const std::vector<Rule>& rules, const std::string& input) {
  std::optional<Outcome> expected = Model(rules, input, true).Run();
  if (!expected) return false;
  InProcessOutcome run = RunInProcess(ListFor(rules), input, TextEncoding::kUtf8);
  EXPECT_EQ(run.exitCode, expected->exitCode);
  EXPECT_EQ(run.messages, expected->messages);
  EXPECT_EQ(run.output.size(), expected->output.size());
  EXPECT_TRUE(run.output == expected->output) << "output differs from the model";
  return true;
}

// A rule that only replaces.
Rule Plain(std::string search, std::string replacement) {
  return Rule{std::move(search), std::move(replacement), 0, ' ', 0, ""};
}

std::string Pick(std::mt19937& random, const std::string& alphabet, std::size_t length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(random)];
  return text;
}

int Between(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// Text of words over a wide alphabet, with lines ended by LF or CR LF and
// now and then a stretch of the rules' own small alphabet.
std::string GeneratedText(std::mt19937& random, std::size_t size, const std::string& dense,
                          int lineLength) {
  std::string text;
  while (text.size() < size) {
    if (Between(random, 0, 9) == 0) {
      text += Pick(random, dense, static_cast<std::size_t>(Between(random, 1, 40)));
    } else {
      text += Pick(random, "xyzwvuqpo", static_cast<std::size_t>(Between(random, 1, 9)));
      text += ' ';
    }
    if (Between(random, 0, lineLength / 6) == 0) text += Between(random, 0, 1) ? "\r\n" : "\n";
  }
  return text;
}

Rule GeneratedRule(std::mt19937& random, const std::string& alphabet, int columns) {
  Rule rule;
  rule.search = Pick(random, alphabet, static_cast<std::size_t>(Between(random, 1, 5)));
  rule.replacement = Pick(random, "XYab\n\r", static_cast<std::size_t>(Between(random, 0, 4)));
  switch (Between(random, 0, 9)) {
    case 0: rule.offset = -Between(random, 1, 6); break;
    case 1: rule.offset = Between(random, 1, 3); break;
    default: break;
  }
  if (Between(random, 0, 2) == 0) {
    rule.op = "=#<>"[Between(random, 0, 3)];
    rule.value = Between(random, 0, 2) == 0 ? Between(random, 0, 4) : Between(random, 0, columns);
  }
  if (Between(random, 0, 4) == 0) rule.message = std::to_string(Between(random, 0, 99)).insert(0, 1, 'm');
  return rule;
}

std::vector<Rule> GeneratedRules(std::mt19937& random, const std::string& alphabet, int columns) {
  std::vector<Rule> rules;
  std::set<std::string> searches;
  for (int n = Between(random, 1, 10); n > 0; --n) {
    Rule rule = GeneratedRule(random, alphabet, columns);
    if (searches.insert(rule.search).second) rules.push_back(rule);
  }
  return rules;
}

TEST(EngineFastPaths, GeneratedRunsMatchTheModel) {
  const std::string alphabet = std::string("ab\r\nc x") + '\x80';
  int compared = 0;
  for (unsigned seed = 1; seed <= 70; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Every seventh run is large enough to cross many blocks.
    std::size_t size = seed % 7 == 0 ? 200000 + random() % 150000 : 50 + random() % 4000;
    int lineLength = seed % 3 == 0 ? 300 : 60;
    std::vector<Rule> rules = GeneratedRules(random, alphabet, lineLength + 10);
    std::string input = GeneratedText(random, size, alphabet, lineLength);
    // Every other run searches as processors without the wider vectors do.
    if (ExpectSameAsModel(rules, input, seed % 2 == 0)) ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GE(compared, 50);
}

// UTF-8 text: Cyrillic letters, a dash and an emoji among ASCII, with bad
// bytes (stray continuation bytes, lone and cut leads).  Search texts of
// whole characters and of single bytes that begin or end inside one;
// conditions at columns counted in characters; offsets of both signs that
// step over characters; lines longer than a block.
TEST(EngineFastPaths, GeneratedUtf8RunsMatchTheModel) {
  const std::vector<std::string> pieces = {
      "\xd0\xb6", "\xd1\x8f", "\xd0\xb0", "a", "b", " ", " ", "\xe2\x80\x94",
      "\xf0\x9f\x98\x80", "\x80", "\xd0", "\xe2\x80", "\r"};
  const std::vector<std::string> replacements = {"X", "\xd0\x96", "\n", "\xd1", "ab"};
  auto join = [&](std::mt19937& random, const std::vector<std::string>& from, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += from[random() % from.size()];
    return text;
  };
  int compared = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const int lineLength = seed % 4 == 0 ? 20000 : 60;  // in pieces
    std::vector<Rule> rules;
    std::set<std::string> searches;
    for (int n = Between(random, 1, 10); n > 0; --n) {
      Rule rule = GeneratedRule(random, "a", lineLength + 10);
      rule.search = Between(random, 0, 5) == 0 ? Pick(random, "\xb6\xd0\x8f\n\x98", 1)
                                               : join(random, pieces, Between(random, 1, 3));
      if (Between(random, 0, 8) == 0) rule.search += '\n';
      rule.replacement = join(random, replacements, Between(random, 0, 3));
      if (searches.insert(rule.search).second) rules.push_back(rule);
    }
    std::string input;
    const std::size_t size = seed % 5 == 0 ? 150000 : 3000 + random() % 20000;
    while (input.size() < size) {
      input += join(random, pieces, Between(random, 1, 8));
      if (Between(random, 0, lineLength / 4) == 0) input += Between(random, 0, 1) ? "\r\n" : "\n";
    }
    if (ExpectSameAsUtf8Model(rules, input)) ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GE(compared, 30);
}

// Many rules that only replace (most of them applied inside the direct
// scan), some with conditions, a few that report or move; replacements
// shorter and longer than their matches, beyond the 16 bytes copied as one
// block too; dense text, so that many matches fall into every block and
// walks cross the input's block boundaries.
TEST(EngineFastPaths, ManyReplacingRulesMatchTheModel) {
  const std::string alphabet = "abcdefg\n";
  int compared = 0;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Rule> rules;
    std::set<std::string> searches;
    for (int n = Between(random, 20, 300); n > 0; --n) {
      Rule rule;
      rule.search = Pick(random, "abcdefg", static_cast<std::size_t>(Between(random, 1, 8)));
      if (Between(random, 0, 40) == 0) rule.search += '\n';
      const int longest = Between(random, 0, 5) == 0 ? 24 : 6;
      rule.replacement = Pick(random, "XYZxyz\r", static_cast<std::size_t>(Between(random, 0, longest)));
      if (Between(random, 0, 30) == 0) rule.replacement += '\n';
      if (seed % 2 == 0 && Between(random, 0, 2) == 0) {
        rule.op = "=#<>"[Between(random, 0, 3)];
        rule.value = Between(random, 0, 80);
      }
      if (Between(random, 0, 60) == 0) rule.message = "m";
      if (Between(random, 0, 60) == 0) rule.offset = Between(random, -3, 2);
      if (searches.insert(rule.search).second) rules.push_back(rule);
    }
    std::string input;
    const std::size_t size = seed % 4 == 0 ? 300000 : 20000 + random() % 60000;
    while (input.size() < size) {
      input += Pick(random, alphabet, static_cast<std::size_t>(Between(random, 1, 70)));
      input += Between(random, 0, 3) == 0 ? "\r\n" : " ";
    }
    if (ExpectSameAsModel(rules, input)) ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GE(compared, 12);
}

// Lists that only replace, in the parallel run with small stretches:
// generated lists and texts, whose stretches meet after a match or two;
// periodic text, where scans that start at different places never meet
// and the joiner scans again; replacements so long that a stretch's output
// fills its buffer; line feeds deleted from long lines, where a recount of
// the column may scan the line back and the ordinary scan takes over.
TEST(EngineFastPaths, ParallelRunsMatchTheModel) {
  const std::string alphabet = std::string("ab\r\nc x") + '\x80';
  int compared = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("generated, seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Rule> rules;
    std::set<std::string> searches;
    for (int n = Between(random, 1, 12); n > 0; --n) {
      Rule rule = Plain(Pick(random, alphabet, static_cast<std::size_t>(Between(random, 1, 6))),
                        Pick(random, "XY\n", static_cast<std::size_t>(Between(random, 0, 5))));
      if (searches.insert(rule.search).second) rules.push_back(rule);
    }
    const int lineLength = seed % 4 == 0 ? 30000 : 60;
    std::string input = GeneratedText(random, 3000 + random() % 40000, alphabet, lineLength);
    const char* options[] = {"--parallel=3,64,4", "--parallel=2,257,16", "--parallel=4,4096,64"};
    if (ExpectSameAsModel(rules, input, seed % 5 == 0, {options[seed % 3]})) ++compared;
    if (HasFailure()) return;
  }
  EXPECT_EQ(compared, 24);

  std::string longLines;
  for (int line = 0; line < 6; ++line) {
    for (int k = 0; k < 300; ++k) longLines += std::string(40, 'x') + (k % 7 == 0 ? "b\n" : "\n");
    longLines += "yy\n";
  }
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::string input;
  };
  const Case cases[] = {
      {"periodic text", {Plain("aa", "X"), Plain("aaa", "YZ")}, std::string(20000, 'a')},
      {"periodic pairs", {Plain("ab", ""), Plain("ba", "ab")}, [] {
         std::string text;
         while (text.size() < 30000) text += "ab";
         return text;
       }()},
      {"long replacements", {Plain("a", std::string(250, 'R')), Plain("ab", "\n")},
       std::string(3000, 'a') + "ab" + std::string(3000, 'a')},
      {"line feeds deleted from long lines", {Plain("\n", ""), Plain("b", "c")}, longLines},
      {"line feeds deleted, short lines", {Plain("\nyy", ""), Plain("b", "c")}, longLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ExpectSameAsModel(
        c.rules, c.input, false,
        {"--parallel=3,65,8", "--parallel=2,1000,32", "--parallel=2,30000,32"}));
  }
}

// Lists whose search texts begin with many characters and hold no line
// feed: the stretch scans make most attempts in their tight loop.  Text
// crowded with the rules' characters and line feeds, so that walks end at
// line feeds right after a match, after a failed walk, and further on, at
// the stretches' ends and in the windows where scans meet; replacements
// that write line feeds, and long ones that fill the output buffer.
TEST(EngineFastPaths, ParallelRunsOfManyStartsMatchTheModel) {
  const std::string alphabet = "abcdefghij";
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Rule> rules;
    std::set<std::string> searches;
    for (int n = Between(random, 12, 40); n > 0; --n) {
      const std::size_t length = static_cast<std::size_t>(Between(random, 0, 9) == 0 ? 120 : 3);
      Rule rule = Plain(Pick(random, alphabet, static_cast<std::size_t>(Between(random, 1, 5))),
                        Pick(random, "XY\n", static_cast<std::size_t>(Between(random, 0, 3)) * length / 3));
      if (searches.insert(rule.search).second) rules.push_back(rule);
    }
    const std::string input =
        GeneratedText(random, 20000 + random() % 30000, alphabet + "\n\n", seed % 2 == 0 ? 12 : 80);
    const char* options[] = {"--parallel=3,64,4", "--parallel=2,257,16", "--parallel=4,4096,64"};
    EXPECT_TRUE(ExpectSameAsModel(rules, input, false, {options[seed % 3]}));
    if (HasFailure()) return;
  }
}

// The spill file is created, or not, as the ordinary run creates it: a
// run that scans a long line back for its column creates it, in parallel as
// in order.
TEST(EngineFastPaths, ParallelRunsCreateTheSpillFileAsTheOrdinaryRun) {
  std::string input;
  for (int k = 0; k < 2000; ++k) input += std::string(30, 'x') + (k == 1500 ? "b\n" : "\n");
  for (const char* option : {"--parallel=-1", "--parallel=3,512,16"}) {
    SCOPED_TRACE(option);
    EngineRun run;
    RunResult result = run.Start(ListOf({"/'0A//", "/b/c/"}), input, {option});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.SpillFiles(), 1);
    // Without the deleted line feeds the lines stay short: no spill file.
    result = run.Start(ListOf({"/'0Ay//", "/b/c/"}), input, {option});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.SpillFiles(), 0);
    EXPECT_FALSE(run.TemporaryFilesLeft());
  }
}

// Many search texts over few characters: states crowd the walk table and
// many are placed beyond its bounded search.
TEST(EngineFastPaths, LargeRuleSetMatchesTheModel) {
  std::mt19937 random(11);
  std::vector<Rule> rules;
  std::set<std::string> searches;
  while (rules.size() < 24000) {
    Rule rule;
    rule.search = Pick(random, "abcd", static_cast<std::size_t>(Between(random, 3, 11)));
    rule.replacement = Pick(random, "XY", static_cast<std::size_t>(Between(random, 0, 3)));
    if (searches.insert(rule.search).second) rules.push_back(rule);
  }
  std::string input;
  while (input.size() < 120000) {
    input += Pick(random, "abcd", static_cast<std::size_t>(Between(random, 1, 60)));
    input += "\r\n";
  }
  EXPECT_TRUE(ExpectSameAsModel(rules, input));
}

// Search texts and input over every byte value: the walk table numbers all
// 256 of them, and steps reach the far end of its states.
TEST(EngineFastPaths, EveryByteValueMatchesTheModel) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  std::mt19937 random(23);
  std::vector<Rule> rules;
  std::set<std::string> searches;
  while (rules.size() < 400) {
    Rule rule;
    rule.search = Pick(random, everyByte, static_cast<std::size_t>(Between(random, 1, 3)));
    rule.replacement = Pick(random, "XY", static_cast<std::size_t>(Between(random, 0, 2)));
    if (searches.insert(rule.search).second) rules.push_back(rule);
  }
  EXPECT_TRUE(ExpectSameAsModel(rules, Pick(random, everyByte, 60000)));
}

TEST(EngineFastPaths, LongLinesAndLineFeedsTakenBack) {
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::vector<int> lineLengths;  // of the input, in this order
  };
  auto rule = [](std::string search, std::string replacement, char op, int value,
                 int offset = 0, std::string message = "") {
    return Rule{search, replacement, offset, op, value, message};
  };
  const Case cases[] = {
      {"line feeds deleted, a condition elsewhere",
       {rule("\n", "", ' ', 0), rule("ab", "B", '>', 16380, 0, "far"), rule("b", "c", '<', 40)},
       {70, 16300, 40, 16500, 200, 60}},
      {"columns near the block size",
       {rule("a", "A", '=', 16384), rule("b", "B", '=', 16385), rule("c", "", '#', 16386),
        rule("\r\n", "\n", ' ', 0, -1)},
       {16383, 16384, 16385, 16386, 33000}},
      {"a line past the largest column",
       {rule("ab", "", '<', 0), rule("ba", "Q", '=', 32767), rule("\n", "", '>', 30000)},
       {40000, 10, 33000}},
      {"line feeds taken back by offsets and declined matches",
       {rule("\nab", "\n\nx", '#', 5, -3), rule("b\n", "b\n", '>', 2, 1), rule("a\r", "", '=', 1)},
       {50, 20000, 3, 3, 16390}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    std::string input;
    for (int length : c.lineLengths) {
      std::string lineText;
      while (static_cast<int>(lineText.size()) < length) {
        lineText += Between(random, 0, 5) == 0 ? Pick(random, "ab\r", 1) : Pick(random, "xyz ", 1);
      }
      input += lineText + (Between(random, 0, 1) ? "\r\n" : "\n");
    }
    EXPECT_TRUE(ExpectSameAsModel(c.rules, input));
  }
}

// Lists whose search texts begin with one to six prefixes of every
// length, so that the scan looks for them many positions at a time: on
// text crowded with their characters and with near misses, in both the
// wider and the narrower vectors.
TEST(EngineFastPaths, FewPrefixesOfEveryLengthMatchTheModel) {
  const std::vector<std::vector<Rule>> lists = {
      {Plain("a", "X")},
      {Plain("a", "X"), Plain("\x80", "")},
      {Plain("ab", "X"), Plain("b", "YY")},
      {Plain("abc", "X"), Plain("abd", ""), Plain("cab", "Z\n")},
      {Plain("abca", "1"), Plain("abcb", "2"), Plain("bcab", "3"), Plain("ca", "4")},
      {Plain("aaaa", "1"), Plain("aaab", "2"), Plain("abab", "3"), Plain("bbbb", "4"),
       Plain("c", "5"), Plain("\x80\x81", "6")},
      {Plain("abcabc", "long"), Plain("abcx", "")},
      // Prefixes that all begin with the same two characters.
      {Plain("ab", "Z")},
      {Plain("abc", "1"), Plain("abd", "2"), Plain("ab\x80" "c", "3")},
      // Prefixes longer than four characters, up to eight, and cut there.
      {Plain("abcabcab", "8")},
      {Plain("abcabca", "1"), Plain("abcabcb", "2")},
      {Plain("aabbccaabbc", "X"), Plain("ab", "")},
      {Plain("\xd0\xba\xd0\xbe\xd1\x82", "K")},
      {Plain("\xd0\xba\xd0\xbe\xd1\x82", "K"), Plain("\xd0\xba\xd0\xbe\xd0\xb9", "")},
  };
  std::mt19937 random(11);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    SCOPED_TRACE("list " + std::to_string(k));
    const std::vector<Rule>& rules = lists[k];
    std::string input;
    while (input.size() < 70000) {
      input += Between(random, 0, 3) == 0 ? Pick(random, "abc\x80\x81\n\xd0\xd1\xba\xbe\x82", 1)
                                          : Pick(random, "xyz \r\n", 1);
      if (Between(random, 0, 200) == 0) input += std::string(Between(random, 40, 300), 'y');
    }
    for (bool narrow : {false, true}) EXPECT_TRUE(ExpectSameAsModel(rules, input, narrow));
  }
}

}  // namespace
}  // namespace tev::test
