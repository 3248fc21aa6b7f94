// TextPool: heap strings (the length, then the characters) kept in large
// blocks for as long as the pool lives, in place of a block of their own
// each.  A list's rules hold three texts apiece, most of them a few
// characters or none, and are never freed one by one: the pool takes a few
// bytes for each where a block of its own would take 32, and no allocation
// at all.
//
// Each text is charged to the heap layer at its length plus one, as a
// block of its own would be, so a capacity runs out at the same text; the
// pool refunds them all when it goes.  A pool filled on a thread of its own
// is uncharged (the heap layer is the calling thread's), and is charged
// when a charged pool adopts its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/conversions.h"

namespace tev {

class TextPool {
 public:
  enum class Charging { kCharged, kUncharged };
  explicit TextPool(Charging charging = Charging::kCharged)
      : charged_(charging == Charging::kCharged) {}
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool();

  // The first kMaxText characters of s, kept; nullptr when the heap layer
  // has no room for them (it then reads back as empty).
  HeapString Store(std::string_view s);

  // Takes the texts of other, an uncharged pool, which stay where they are
  // and are charged to the heap layer now; false, with nothing taken, when
  // the heap has no room for them.
  bool Adopt(TextPool& other);

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint8_t* next_ = nullptr;  // the free bytes of the last block
  std::size_t room_ = 0;
  bool charged_;
  std::size_t bytes_ = 0;  // the texts' bytes, with their lengths
};

}  // namespace tev
