// The replacement run on arbitrary plain rule sets and inputs, compared with
// a direct leftmost-longest, non-overlapping replacement.
//
// Decoding of the bytes: the first byte gives the number of rules (1 to 6);
// each rule is a length byte (search length 1 to 4, replacement length 0 to
// 5) followed by its characters; the next byte sets the parallel run's
// stretches (odd ones: the ordinary run alone); the rest is the input.  Every character is
// taken from a small alphabet, line feed and carriage return included, so
// that matches overlap, nest and cross lines often.  Rules are plain: no
// offset, no condition, no question, no message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "engine/parallel_run.h"
#include "engine/replacement_run.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace {

using namespace tev;
using namespace tev::fuzz;

constexpr char kAlphabet[] = {'a', 'b', 'c', '\n', '\r', 'a', 'b', 'x'};

struct Rule {
  std::string search;
  std::string replacement;
};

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

std::vector<Rule> DecodeRules(Bytes& bytes) {
  std::vector<Rule> rules;
  int count = 1 + bytes.Next() % 6;
  for (int r = 0; r < count; ++r) {
    std::uint8_t lengths = bytes.Next();
    Rule rule;
    for (int i = 0; i < 1 + lengths % 4; ++i) rule.search.push_back(bytes.NextChar());
    for (int i = 0; i < (lengths / 4) % 6; ++i) rule.replacement.push_back(bytes.NextChar());
    bool duplicate = false;
    for (const Rule& other : rules) duplicate = duplicate || other.search == rule.search;
    if (!duplicate) rules.push_back(rule);
  }
  return rules;
}

// The list: one "/search/replacement/" line per rule, ended by CR LF.  No
// character of the alphabet is the delimiter or the code prefix.
std::string ListText(const std::vector<Rule>& rules) {
  std::string list;
  for (const Rule& rule : rules) list += "/" + rule.search + "/" + rule.replacement + "/\r\n";
  return list;
}

// At each position the longest search text that starts there is replaced;
// scanning goes on behind the match; other characters are copied.
std::string Reference(const std::vector<Rule>& rules, const std::string& input) {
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
    if (best == nullptr) {
      output.push_back(input[at++]);
    } else {
      output += best->replacement;
      at += best->search.size();
    }
  }
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InWorkDirectory inWorkDirectory;
  Bytes bytes(data, size);
  std::vector<Rule> rules = DecodeRules(bytes);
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
  static TextStream stream;
  RuleSet ruleSet;
  QuietProgress progress;
  NoQuestions confirmer;
  try {
    LoadReplacementList("rules.tev", ListOptions{}, stream, ruleSet);
    TEV_FUZZ_CHECK(ruleSet.Count() == rules.size());
    RunReplacement(RunParts{stream, ruleSet, confirmer, progress, EngineOptions{parallel, true}},
                   "in.txt", "out.txt");
  } catch (const Failure& failure) {
    std::fprintf(stderr, "the run ended with exit code %d\n", failure.code);
    std::abort();
  }
  TEV_FUZZ_CHECK(ReadBytes("out.txt") == Reference(rules, input));
  TEV_FUZZ_CHECK(!stream.IsOpen());
  TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"rules.tev", "in.txt", "out.txt"}));
  return 0;
}
