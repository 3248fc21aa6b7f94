#include "base/text_pool.h"

#include <cstring>

#include "base/heap.h"

namespace tev {

TextPool::~TextPool() { heap::Refund(charged_); }

HeapString TextPool::Store(std::string_view s) {
  s = s.substr(0, kMaxText);
  const std::size_t bytes = s.size() + 1;
  if (!heap::Charge(bytes)) return nullptr;
  charged_ += bytes;
  if (room_ < bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
    next_ = blocks_.back().get();
    room_ = kBlockBytes;
  }
  HeapString text = next_;
  text[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
  next_ += bytes;
  room_ -= bytes;
  return text;
}

}  // namespace tev
