/*
 * Packs length-prefixed strings one after another into shared blocks and keeps a byte total to
 * refund at the end.
 */
#include "base/text_pool.h"

#include <cstring>
#include <utility>

#include "base/heap.h"

namespace tev {

TextPool::~TextPool() {
  if (charged_) heap::Refund(bytes_);
}

HeapString TextPool::Store(std::string_view s) {
  s = s.substr(0, kMaxText);
  const std::size_t bytes = s.size() + 1;
  if (charged_ && !heap::Charge(bytes)) return nullptr;
  bytes_ += bytes;
  // A text never spans blocks: the rest of the old block is left unused.
  if (room_ < bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
    next_ = blocks_.back().get();
    room_ = kBlockBytes;
  }
  HeapString text = next_;
  text[0] = static_cast<std::uint8_t>(s.size());
  if (!s.empty()) std::memcpy(text + 1, s.data(), s.size());
  next_ += bytes;
  room_ -= bytes;
  return text;
}

bool TextPool::Adopt(TextPool& other) {
  if (other.charged_ || !heap::Charge(other.bytes_)) return false;
  bytes_ += other.bytes_;
  other.bytes_ = 0;
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  // Without this reset, a later Store on other would write into a block this pool now owns.
  other.next_ = nullptr;
  other.room_ = 0;
  return true;
}

}  // namespace tev
