// For plain rules (no offset, condition or question) a run is a leftmost-
// longest, non-overlapping replacement.  The program is compared with a
// direct implementation of that on generated rule sets and inputs, and on
// search texts long enough to send the push-back stack into its spill file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine_support.h"

namespace tev::test {
namespace {

using Rules = std::vector<std::pair<std::string, std::string>>;

// At every position the longest search text that matches is replaced and
// scanning goes on after it; otherwise one character is copied.
std::string Reference(const Rules& rules, const std::string& input) {
  std::string out;
  std::size_t i = 0;
  while (i < input.size()) {
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& rule : rules) {
      std::size_t length = rule.first.size();
      if ((best == nullptr || length > best->first.size()) &&
          input.compare(i, length, rule.first) == 0) {
        best = &rule;
      }
    }
    if (best != nullptr) {
      out += best->second;
      i += best->first.size();
    } else {
      out += input[i++];
    }
  }
  return out;
}


// Each line chooses ' as its code prefix ("//'"), whatever the setting says.
std::string ListFor(const Rules& rules) {
  std::string list;
  for (const auto& [search, replacement] : rules) {
    list += "//'" + test::ListField(search) + "/" + test::ListField(replacement) + "/\r\n";
  }
  return list;
}

void ExpectSameAsReference(const Rules& rules, const std::string& input) {
  EngineRun run;
  RunResult result = run.Start(ListFor(rules), input);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string expected = Reference(rules, input);
  std::string output = run.Output();
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected) << "output differs from the reference";
  EXPECT_FALSE(run.TemporaryFilesLeft());
}

std::string RandomText(std::mt19937& random, const std::string& alphabet, std::size_t length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(random)];
  return text;
}

TEST(EngineDifferential, GeneratedPlainRuleSets) {
  // A small alphabet so that search texts overlap and share prefixes often.
  const std::string alphabet = std::string("aab\r\nc") + '\x80';
  const std::string replacementAlphabet = std::string("xyzA\nab") + '\xe0';
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Rules rules;
    std::uniform_int_distribution<int> ruleCount(1, 12);
    std::uniform_int_distribution<std::size_t> searchLength(1, seed % 4 == 0 ? 12 : 5);
    std::uniform_int_distribution<std::size_t> replacementLength(0, 4);
    for (int n = ruleCount(random); n > 0; --n) {
      std::string search = RandomText(random, alphabet, searchLength(random));
      bool taken = false;
      for (const auto& rule : rules) taken = taken || rule.first == search;
      if (!taken) {
        rules.emplace_back(search, RandomText(random, replacementAlphabet, replacementLength(random)));
      }
    }
    std::uniform_int_distribution<std::size_t> inputLength(1, 800);
    ExpectSameAsReference(rules, RandomText(random, alphabet, inputLength(random)));
  }
}

TEST(EngineDifferential, LongSharedPrefixesSpillThePushBackStack) {
  const std::string run(20000, 'a');
  // Each attempt walks the whole run of a's looking for the b and moves
  // back all but 300 characters: far more than one 16384-byte block.
  ExpectSameAsReference({{run + "b", "X"}, {std::string(300, 'a'), "Y"}}, run);
  // The long text matches whole once the b is there; the same text is then
  // walked again without it and the walk falls back to the single c.
  ExpectSameAsReference({{"c" + run + "b", "X"}, {"c", "C"}, {"a", ""}},
                        "c" + run + "b" + "c" + run + "d");
}

// A list as large as the ones users load from word lists: its texts are
// sorted and laid into the trie at once, on several threads, and its
// rules indexed beside the walk table; the input is long enough for the
// parallel run.  The reference looks the longest text up in a map.
TEST(EngineDifferential, ALargeListAndALongInput) {
  std::mt19937 random(20000);
  const std::string alphabet = "abcdefg";
  std::uniform_int_distribution<std::size_t> searchLength(1, 9);
  std::map<std::string, std::string> byText;
  Rules rules;
  while (rules.size() < 20000) {
    std::string search = RandomText(random, alphabet, searchLength(random));
    std::string replacement = "<" + std::to_string(rules.size()) + ">";
    if (byText.emplace(search, replacement).second) rules.emplace_back(search, replacement);
  }
  std::string input;
  while (input.size() < (std::size_t{3} << 19)) {
    input += RandomText(random, alphabet, searchLength(random)) + (random() % 8 ? " " : "\r\n");
  }
  std::string expected;
  for (std::size_t i = 0; i < input.size();) {
    std::size_t length = std::min<std::size_t>(9, input.size() - i);
    for (; length > 0; --length) {
      const auto found = byText.find(input.substr(i, length));
      if (found == byText.end()) continue;
      expected += found->second;
      i += length;
      break;
    }
    if (length == 0) expected += input[i++];
  }
  EngineRun run;
  RunResult result = run.Start(ListFor(rules), input);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string output = run.Output();
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected) << "output differs from the reference";
}

}  // namespace
}  // namespace tev::test
