// ByteBuffer: a vector of bytes whose new elements are left uninitialised.
//
// For large buffers that are written before they are read: making one
// costs no clearing, and its pages are first touched (and so faulted in)
// by the thread that fills them, not by the one that makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tev {

template <class T>
struct NoFillAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoFillAllocator<U>;
  };
  NoFillAllocator() = default;
  template <class U>
  NoFillAllocator(const NoFillAllocator<U>&) noexcept {}
  // resize() default-initialises: nothing for bytes.
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, NoFillAllocator<std::uint8_t>>;

}  // namespace tev
