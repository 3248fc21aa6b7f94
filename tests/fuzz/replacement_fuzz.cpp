// The replacement run on arbitrary rule sets and inputs, compared with a
// direct leftmost-longest, non-overlapping replacement whose matches are
// declined where their column condition fails (the first character passes
// and the scan goes on at the second).
//
// Decoding of the bytes: the first byte sets the run: bit 0 a UTF-8 run
// (columns count characters, each bad byte one), bit 1 rules with column
// conditions, bit 2 the input through a pipe (read as it comes, through
// the spool when the run goes parallel); the next gives the number of rules (1 to 6); each rule is a
// length byte (search length 1 to 4, replacement length 0 to 5) followed
// by its characters, and, with conditions, a byte for its condition (none,
// or one of = # < > against 0 to 15); the next byte sets the parallel run's
// stretches (odd ones: the ordinary run alone); the rest is the input.
// Every character is taken from a small alphabet, line feed, carriage
// return and the two bytes of a UTF-8 letter included, so that matches
// overlap, nest, cross lines and cut letters often.  No question.
//
// Bit 3 of the first byte gives every rule a byte more: a resume offset
// (-3 to 3) and maybe a message; the replacements are then made of
// characters no search text holds (so that moves back cannot loop), and
// the run (parallel or not, as the stretches byte says) is compared with
// the ordinary run between files: output, exit code and message lines.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "fuzz_support.h"
#include "engine/parallel_run.h"
#include "engine/replacement_run.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace {

using namespace tev;
using namespace tev::fuzz;

constexpr char kAlphabet[] = {'a', 'b', 'c', '\n', '\r', 'a', 'b', 'x', '\xd0', '\xb6'};

struct Rule {
  std::string search;
  std::string replacement;
  char op = ' ';  // ' ' or one of = # < >
  int value = 0;
  int resume = 0;
  bool message = false;
};

// Characters of the replacements of rules that move: none of the alphabet.
const char* const kForeign[] = {"X", "Y", "\xc3\xa9"};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  char NextChar() { return kAlphabet[Next() % sizeof kAlphabet]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::vector<Rule> DecodeRules(Bytes& bytes, bool conditions, bool moves) {
  std::vector<Rule> rules;
  int count = 1 + bytes.Next() % 6;
  for (int r = 0; r < count; ++r) {
    std::uint8_t lengths = bytes.Next();
    Rule rule;
    for (int i = 0; i < 1 + lengths % 4; ++i) rule.search.push_back(bytes.NextChar());
    for (int i = 0; i < (lengths / 4) % 6; ++i) {
      if (moves) {
        rule.replacement += kForeign[bytes.Next() % 3];
      } else {
        rule.replacement.push_back(bytes.NextChar());
      }
    }
    if (moves) {
      const std::uint8_t kind = bytes.Next();
      rule.resume = kind % 7 - 3;
      rule.message = kind / 7 % 3 == 0;
    }
    if (conditions) {
      const std::uint8_t condition = bytes.Next();
      rule.op = " =#<>"[condition % 5];
      rule.value = condition / 5 % 16;
    }
    bool duplicate = false;
    for (const Rule& other : rules) duplicate = duplicate || other.search == rule.search;
    if (!duplicate) rules.push_back(rule);
  }
  return rules;
}

// The list: one "/search/replacement/" line per rule with its condition,
// ended by CR LF.  No character of the alphabet is the delimiter or the
// code prefix.
std::string ListText(const std::vector<Rule>& rules) {
  std::string list;
  for (const Rule& rule : rules) {
    list += "/" + rule.search + "/" + rule.replacement + "/";
    if (rule.resume != 0) list += std::to_string(rule.resume);
    if (rule.message) list += "{!m" + std::to_string(list.size()) + "}";
    if (rule.op != ' ') list += "{|x" + std::string(1, rule.op) + std::to_string(rule.value) + "}";
    list += "\r\n";
  }
  return list;
}

// The column of a match beginning with input[at]: the characters of the
// output's last line and of that first byte, + 1 (1 for a line feed).
std::int16_t ColumnAt(const std::string& output, char first, TextEncoding encoding) {
  if (first == '\n') return 1;
  const std::size_t feed = output.rfind('\n');
  const std::string line =
      (feed == std::string::npos ? output : output.substr(feed + 1)) + first;
  const auto characters = static_cast<std::int64_t>(CharacterCount(line, encoding));
  return static_cast<std::int16_t>(std::min<std::int64_t>(characters, 32767) + 1);
}

// At each position the longest search text that starts there is replaced
// when its condition holds at the column there; scanning goes on behind the
// match; other characters are copied.
std::string Reference(const std::vector<Rule>& rules, const std::string& input,
                      TextEncoding encoding) {
  std::string output;
  std::size_t at = 0;
  while (at < input.size()) {
    const Rule* best = nullptr;
    for (const Rule& rule : rules) {
      if (input.compare(at, rule.search.size(), rule.search) == 0 &&
          (best == nullptr || rule.search.size() > best->search.size())) {
        best = &rule;
      }
    }
    if (best != nullptr &&
        !ConditionHolds(best->op, static_cast<std::int16_t>(best->value),
                        ColumnAt(output, input[at], encoding))) {
      best = nullptr;
    }
    if (best == nullptr) {
      output.push_back(input[at++]);
    } else {
      output += best->replacement;
      at += best->search.size();
    }
  }
  return output;
}

// The message lines of a run, in order.
class RecordingProgress : public QuietProgress {
 public:
  void MessageLine(std::string_view text, TextEncoding) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// What a run left: output, exit code (0: completed), message lines and the
// rules its list loaded.
struct Outcome {
  std::string output;
  int code = 0;
  std::vector<std::string> lines;
  std::size_t rules = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(const std::string& inputName, TextEncoding encoding, const ParallelOptions& parallel) {
  static TextStream stream;
  RuleSet ruleSet;
  RecordingProgress progress;
  NoQuestions confirmer;
  Outcome outcome;
  try {
    ListOptions options;
    options.encoding = encoding;
    LoadReplacementList("rules.tev", options, stream, ruleSet);
    outcome.rules = ruleSet.Count();
    RunReplacement(
        RunParts{stream, ruleSet, confirmer, progress, EngineOptions{parallel, true}, encoding},
        inputName, "out.txt");
  } catch (const Failure& failure) {
    // A move past the end (lists that move only): the output as it stood
    // is written out.
    outcome.code = failure.code;
    stream.Close();
  }
  TEV_FUZZ_CHECK(!stream.IsOpen());
  outcome.output = ReadBytes("out.txt");
  outcome.lines = progress.lines;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InWorkDirectory inWorkDirectory;
  Bytes bytes(data, size);
  const std::uint8_t mode = bytes.Next();
  const TextEncoding encoding = mode % 2 == 1 ? TextEncoding::kUtf8 : TextEncoding::kCp866;
  const bool moves = (mode / 8) % 2 == 1;
  std::vector<Rule> rules = DecodeRules(bytes, (mode / 2) % 2 == 1, moves);
  const bool piped = (mode / 4) % 2 == 1;
  const std::uint8_t stretches = bytes.Next();
  ParallelOptions parallel;
  parallel.workers = stretches % 2 == 1 ? -1 : 2;
  parallel.stretch = 4 + stretches % 61;
  parallel.window = 1 + stretches / 61;
  std::string input;
  while (!bytes.Empty()) input.push_back(bytes.NextChar());
  if (input.empty()) return 0;  // an empty input is refused before the run

  std::string list = ListText(rules);
  WriteBytes("rules.tev", reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  WriteBytes("in.txt", reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  // A piped input is in its pipe, and ended, before the run starts.
  std::string inputName = "in.txt";
  int fds[2] = {-1, -1};
  if (piped) {
    TEV_FUZZ_CHECK(pipe2(fds, O_CLOEXEC) == 0);
    const bool fits = fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(input.size())) >=
                      static_cast<int>(input.size());
    TEV_FUZZ_CHECK(fits && write(fds[1], input.data(), input.size()) ==
                               static_cast<ssize_t>(input.size()));
    close(fds[1]);
    inputName = "/proc/self/fd/" + std::to_string(fds[0]);
  }
  const Outcome run = RunOnce(inputName, encoding, parallel);
  if (fds[0] >= 0) close(fds[0]);
  if (moves) {
    ParallelOptions ordinary;
    ordinary.workers = -1;
    TEV_FUZZ_CHECK(run == RunOnce("in.txt", encoding, ordinary));
  } else {
    TEV_FUZZ_CHECK(run.rules == rules.size());
    TEV_FUZZ_CHECK(run.code == 0 && run.output == Reference(rules, input, encoding));
  }
  TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"rules.tev", "in.txt", "out.txt"}));
  return 0;
}
