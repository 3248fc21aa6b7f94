// Micro-benchmarks of the pattern trie: building it from word lists, the
// lookup step (FindChild, StepToChild) that runs for every input character
// that passes the first-character filter, and the same walk through the
// walk table the scanning loop uses.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/walk_table.h"
#include "rules/pattern_trie.h"

namespace {

// CP866 letter number n (0..31): а..п are 0xA0..0xAF, р..я 0xE0..0xEF.
char Letter(std::uint32_t n) {
  n %= 32;
  return static_cast<char>(n < 16 ? 0xA0 + n : 0xE0 + n - 16);
}

// Distinct words in the shape of Russian word forms: random stems of 2 to 5
// letters, each with the bare stem and forms with endings of 1 to 3 letters,
// so that many words are prefixes of others.  Fixed seed.
std::vector<std::string> MakeWords(std::size_t count) {
  std::vector<std::string> endings{""};
  for (std::uint32_t a = 0; a < 32 && endings.size() < 12; a += 3) {
    endings.push_back(std::string(1, Letter(a)));
    endings.push_back(std::string{Letter(a), Letter(a + 13)});
    endings.push_back(std::string{Letter(a + 5), Letter(a), Letter(a + 20)});
  }
  std::map<std::string, bool> seen;
  std::vector<std::string> words;
  std::mt19937 random(866);
  auto next = [&random] { return static_cast<std::uint32_t>(random()); };
  while (words.size() < count) {
    std::string stem;
    const std::uint32_t length = 2 + next() % 4;
    for (std::uint32_t i = 0; i < length; ++i) stem += Letter(next());
    for (const std::string& ending : endings) {
      if (words.size() == count) break;
      const std::string word = stem + ending;
      if (seen.emplace(word, true).second) words.push_back(word);
    }
  }
  return words;
}

// A CP866 text of about `size` bytes: words of the list and blanks.
std::string MakeText(const std::vector<std::string>& words, std::size_t size) {
  std::string text;
  std::mt19937 random(1251);
  while (text.size() < size) {
    text += words[random() % words.size()];
    text += ' ';
  }
  return text;
}

void Build(tev::PatternTrie& trie, const std::vector<std::string>& words) {
  std::uint32_t rule = 1;
  for (const std::string& word : words) {
    trie.ResetCursor();
    for (char c : word) trie.InsertChar(static_cast<std::uint8_t>(c));
    trie.SetRule(trie.current(), rule++);
  }
  trie.ResetCursor();
}

// A trie of `count` words with a text over them, built once per count.
struct Fixture {
  explicit Fixture(std::size_t count) : words(MakeWords(count)) {
    Build(trie, words);
    text = MakeText(words, 1 << 20);
  }
  std::vector<std::string> words;
  tev::PatternTrie trie;
  std::string text;
};

Fixture& FixtureFor(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[count];
  if (!f) f = std::make_unique<Fixture>(count);
  return *f;
}

// Building a trie of N words: one InsertChar per character.
void BM_TrieBuild(benchmark::State& state) {
  const auto words = MakeWords(static_cast<std::size_t>(state.range(0)));
  std::int64_t characters = 0;
  for (const auto& w : words) characters += static_cast<std::int64_t>(w.size());
  for (auto _ : state) {
    tev::PatternTrie trie;
    Build(trie, words);
    benchmark::DoNotOptimize(trie.root());
  }
  state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_TrieBuild)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The longest-match walk at every position of a 1 MB text, as the scanning
// loop does it: walk as deep as the trie goes, remember the deepest node
// with a rule, go on after the match (or at the next character).
void BM_TrieWalk(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  tev::PatternTrie& trie = f.trie;
  const auto* text = reinterpret_cast<const std::uint8_t*>(f.text.data());
  const std::size_t size = f.text.size();
  std::int64_t matches = 0;
  for (auto _ : state) {
    std::size_t p = 0;
    while (p < size) {
      trie.ResetCursor();
      std::size_t end = p;
      std::uint16_t index = 0;
      for (std::size_t q = p; q < size && trie.FindChild(text[q], index); ++q) {
        trie.StepToChild(index);
        if (trie.RuleOf(trie.current()) != tev::PatternTrie::kNoRule) end = q + 1;
      }
      if (end > p) {
        ++matches;
        p = end;
      } else {
        ++p;
      }
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TrieWalk)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The walk of BM_TrieWalk through the walk table (one dependent load per
// step), built from the program's trie holding the same words.
void BM_WalkTableWalk(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  tev::PatternTrie& trie = tev::TheTrie();
  trie.Reset();
  Build(trie, f.words);
  const tev::WalkTable table = tev::BuildWalkTable(trie);
  const auto* text = reinterpret_cast<const std::uint8_t*>(f.text.data());
  const std::size_t size = f.text.size();
  std::int64_t matches = 0;
  for (auto _ : state) {
    std::size_t p = 0;
    while (p < size) {
      std::uint32_t at = tev::WalkTable::kRoot;
      tev::WalkTable::Entry entry = table.entries[at];
      std::size_t end = p;
      for (std::size_t q = p; q < size; ++q) {
        at = table.Step(at, entry, text[q]);
        if (at == tev::WalkTable::kDead) break;
        if (tev::WalkTable::HasRule(entry)) end = q + 1;
      }
      if (end > p) {
        ++matches;
        p = end;
      } else {
        ++p;
      }
    }
  }
  trie.Reset();
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WalkTableWalk)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// FindChild for all 256 characters at one node: the root of a large trie
// (a bitmap node) and a node with few children (a list node).
void BM_FindChild(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<std::size_t>(state.range(0)));
  tev::PatternTrie& trie = f.trie;
  const bool atRoot = state.range(1) == 0;
  trie.ResetCursor();
  std::uint16_t index = 0;
  if (!atRoot) {
    // Two letters down: a node with a handful of children.
    for (char c : f.words.front().substr(0, 2)) {
      if (trie.FindChild(static_cast<std::uint8_t>(c), index)) trie.StepToChild(index);
    }
  }
  const tev::PatternTrie::NodeRef node = trie.current();
  for (auto _ : state) {
    int found = 0;
    for (int c = 0; c < 256; ++c) {
      found += trie.FindChild(static_cast<std::uint8_t>(c), index) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
  trie.SetCurrent(node);
  state.SetItemsProcessed(state.iterations() * 256);
  state.SetLabel(atRoot ? "root" : "inner node");
}
BENCHMARK(BM_FindChild)->Args({100000, 0})->Args({100000, 1});

}  // namespace
