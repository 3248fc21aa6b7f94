// The stretch scan of a plain list makes most attempts in a tight loop of
// its own.  Its scans are compared with scans that make every attempt in
// the general loop: after every stop, the output, the position, the
// column's state, the windows' entries and what the join is told of lines
// must be the same.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/chunk_scan.h"
#include "engine/search_index.h"
#include "rules/replacement_rule.h"

namespace tev {
namespace {

struct Layout {
  std::uint32_t stretch;
  std::uint32_t window;
  std::uint32_t outBuffer;
  std::uint32_t longLine;
  std::uint32_t anchorAt;
  std::uint32_t start;  // the first attempt's position
  bool loadedIsEnd;
};

// A scan of bytes laid out as the parallel run lays out a stretch: the own
// window at the start, the next one at the stretch's end, loaded up to
// the input's end or a little beyond the next window.
struct Scan {
  std::vector<std::uint8_t> bytes;
  ChunkScan chunk;
  Scan(const std::string& text, const Layout& layout, bool tightLoop) {
    const std::size_t loaded =
        std::min<std::size_t>(text.size(), layout.stretch + layout.window + 200);
    bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(loaded));
    bytes.resize(loaded + 64, 0);  // the slack the scans may read
    chunk.bytes = bytes.data();
    chunk.loaded = static_cast<std::uint32_t>(loaded);
    chunk.loadedIsEnd = layout.loadedIsEnd && loaded == text.size();
    chunk.scanEnd = std::min(chunk.loaded, layout.stretch + layout.window);
    chunk.out.resize(layout.outBuffer);
    chunk.own.entries.resize(layout.window);
    chunk.next.entries.resize(layout.window);
    chunk.own.from = layout.start;
    chunk.next.from = layout.stretch;
    chunk.longLine = layout.longLine;
    chunk.tightLoop = tightLoop;
    chunk.Restart(layout.start);
    chunk.anchorAt = layout.anchorAt;
  }
};

void ExpectSameScans(const SearchIndex& index, const std::string& text, const Layout& layout) {
  Scan tight(text, layout, true);
  Scan general(text, layout, false);
  std::string tightOut;
  std::string generalOut;
  for (int stop = 0; stop < 10000; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ScanChunk(index, tight.chunk);
    ScanChunk(index, general.chunk);
    const ChunkScan& a = tight.chunk;
    const ChunkScan& b = general.chunk;
    tightOut.append(a.out.data(), a.out.data() + a.outSize);
    generalOut.append(b.out.data(), b.out.data() + b.outSize);
    ASSERT_EQ(a.stop, b.stop);
    ASSERT_EQ(a.position, b.position);
    ASSERT_EQ(a.undetermined, b.undetermined);
    ASSERT_EQ(a.OutputOffset(), b.OutputOffset());
    ASSERT_TRUE(tightOut == generalOut) << "outputs differ";
    ASSERT_EQ(a.anchorFrom, b.anchorFrom);
    ASSERT_EQ(a.unanchoredRecount, b.unanchoredRecount);
    ASSERT_EQ(a.lastFeed, b.lastFeed);
    ASSERT_EQ(a.feedsScanned, b.feedsScanned);
    ASSERT_EQ(a.own.entries, b.own.entries);
    ASSERT_EQ(a.next.entries, b.next.entries);
    if (a.stop != ChunkScan::Stop::kOutputFull) return;
    tight.chunk.Flush();
    general.chunk.Flush();
  }
  FAIL() << "the scans did not end";
}

std::string Pick(std::mt19937& random, const std::string& alphabet, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

// Many rules over ten characters, so that the prefilter judges pairs;
// short and long replacements, some with line feeds.
void AddRules(std::mt19937& random, RuleSet& rules) {
  std::set<std::string> searches;
  for (int n = 12 + static_cast<int>(random() % 30); n > 0; --n) {
    const std::string search = Pick(random, "abcdefghij", 1 + random() % 5);
    if (!searches.insert(search).second) continue;
    const std::size_t length = random() % 10 == 0 ? 200 : random() % 4;
    const std::string replacement = Pick(random, "XY\n", length);
    PatternTrie& trie = rules.trie();
    trie.ResetCursor();
    for (char c : search) trie.InsertChar(static_cast<std::uint8_t>(c));
    rules.Attach(replacement, 0, 0, ' ', ' ', "", "", search);
  }
}

// Text crowded with the rules' characters and line feeds, now and then a
// long line.
std::string Text(std::mt19937& random, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    text += Pick(random, "abcdefghij xy", 1 + random() % 12);
    text += random() % 40 == 0 ? std::string(300, 'x') : "";
    text += '\n';
  }
  return text;
}

TEST(ChunkScanTightLoop, RecordsWhatTheGeneralLoopRecords) {
  const Layout layouts[] = {
      {64, 4, 4096, 1000, 4, 0, false},   {257, 16, 4096, 1000, 16, 0, true},
      {4096, 64, 600, 1000, 64, 0, true}, {4096, 64, 8192, 120, 64, 0, false},
      {2000, 32, 8192, 200, 500, 7, true}, {300, 300, 8192, 1000, 0, 0, true},
  };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    RuleSet rules;
    AddRules(random, rules);
    const SearchIndex index = BuildSearchIndex(rules);
    ASSERT_EQ(index.prefilter.method, Prefilter::Method::kPairs);
    const std::string text = Text(random, 5000);
    for (const Layout& layout : layouts) {
      SCOPED_TRACE("stretch " + std::to_string(layout.stretch) + ", out buffer " +
                   std::to_string(layout.outBuffer));
      ExpectSameScans(index, text, layout);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tev
