#include "base/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/heap.h"

namespace tev {
namespace {

// Texts of every length, over many blocks, read back as stored; a longer
// one is cut at kMaxText characters.
TEST(TextPoolTest, KeepsEveryTextAsStored) {
  TextPool pool;
  std::vector<std::string> texts;
  std::vector<HeapString> kept;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(i % 256), static_cast<char>('a' + i % 26)));
    kept.push_back(pool.Store(texts.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(HeapView(kept[i]), texts[i]) << i;
  EXPECT_EQ(HeapView(pool.Store(std::string(300, 'x'))), std::string(kMaxText, 'x'));
}

// Each text is charged at its length plus one; the one that does not fit
// is refused (and reads back as empty) while a shorter one still fits, and
// the pool gives it all back when it goes.
TEST(TextPoolTest, ChargesTheHeapLayerTextByText) {
  heap::SetCapacity(100);
  {
    TextPool pool;
    EXPECT_NE(pool.Store(std::string(89, 'a')), nullptr);
    EXPECT_EQ(heap::LargestFree(), 10u);
    const HeapString refused = pool.Store(std::string(10, 'b'));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(HeapView(refused), "");
    EXPECT_EQ(HeapView(pool.Store("ccccccccc")), "ccccccccc");
    EXPECT_EQ(heap::LargestFree(), 0u);
  }
  EXPECT_EQ(heap::LargestFree(), 100u);
  heap::SetCapacity(heap::kUnlimited);
}

// An uncharged pool charges nothing as it is filled; a charged pool that
// adopts it is charged for its texts then, keeps them readable, and gives
// them back when it goes.  Where the heap has no room, nothing is taken.
TEST(TextPoolTest, AnUnchargedPoolIsChargedWhenAdopted) {
  heap::SetCapacity(100);
  {
    TextPool apart(TextPool::Charging::kUncharged);
    EXPECT_NE(apart.Store(std::string(49, 'x')), nullptr);
    EXPECT_EQ(heap::LargestFree(), 100u);
    TextPool tooSmall;
    EXPECT_NE(tooSmall.Store(std::string(79, 'y')), nullptr);
    EXPECT_FALSE(tooSmall.Adopt(apart));
    EXPECT_EQ(heap::LargestFree(), 20u);
  }
  EXPECT_EQ(heap::LargestFree(), 100u);
  {
    TextPool pool;
    HeapString kept = nullptr;
    {
      TextPool apart(TextPool::Charging::kUncharged);
      kept = apart.Store(std::string(49, 'x'));
      EXPECT_TRUE(pool.Adopt(apart));
    }
    EXPECT_EQ(heap::LargestFree(), 50u);
    EXPECT_EQ(HeapView(kept), std::string(49, 'x'));
  }
  EXPECT_EQ(heap::LargestFree(), 100u);
  heap::SetCapacity(heap::kUnlimited);
}

}  // namespace
}  // namespace tev
