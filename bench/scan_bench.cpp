// Micro-benchmark of the stretch scan the parallel run's workers make: one
// scan over a 1 MB text of list words and blanks, for lists of 10, 1000 and
// 100000 words, each replaced by a text of its own length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/chunk_scan.h"
#include "engine/search_index.h"
#include "rules/pattern_trie.h"
#include "rules/replacement_rule.h"

namespace {

// Words of 3 to 7 CP866 letters from a few stems, so that many are
// prefixes of others.  Fixed seed.
std::vector<std::string> MakeWords(std::size_t count) {
  std::mt19937 random(866);
  std::vector<std::string> words;
  std::string stem;
  while (words.size() < count) {
    if (words.size() % 4 == 0) {
      stem.clear();
      for (int i = 0; i < 3; ++i) stem += static_cast<char>(0xA0 + random() % 16);
    }
    std::string word = stem;
    for (std::uint32_t i = random() % 5; i > 0; --i) word += static_cast<char>(0xE0 + random() % 16);
    words.push_back(word);
  }
  return words;
}

void BM_ScanChunk(benchmark::State& state) {
  tev::ResetRulesForTest();
  const std::vector<std::string> words = MakeWords(static_cast<std::size_t>(state.range(0)));
  tev::PatternTrie& trie = tev::TheTrie();
  for (const std::string& word : words) {
    trie.ResetCursor();
    for (char c : word) trie.InsertChar(static_cast<std::uint8_t>(c));
    if (trie.RuleOf(trie.current()) != tev::PatternTrie::kNoRule) continue;
    tev::AttachRule(std::string(word.size(), 'X'), 0, 0, ' ', ' ', "", "", word);
  }
  const tev::SearchIndex index = tev::BuildSearchIndex(trie, tev::RuleCount(), tev::RuleAt);

  std::mt19937 random(1251);
  std::string text;
  while (text.size() < (1u << 20)) text += words[random() % words.size()] + (random() % 9 ? " " : "\r\n");
  tev::ChunkScan scan;
  scan.bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  scan.loaded = scan.scanEnd = static_cast<std::uint32_t>(text.size());
  scan.loadedIsEnd = true;
  scan.out.resize(2 * text.size());
  scan.longLine = 16000;
  for (auto _ : state) {
    scan.Restart(0);
    tev::ScanChunk(index, scan);
    benchmark::DoNotOptimize(scan.outSize);
  }
  tev::ResetRulesForTest();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanChunk)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
