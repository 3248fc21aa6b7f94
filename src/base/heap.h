// The heap layer: allocation with a capacity that can be made small.
//
// Every memory the program takes for its long-lived objects (screen save
// buffers, dialog objects, heap strings, the pattern trie) is counted here.
// By default the capacity is unlimited and LargestFree() reports a large
// number; tests set a small capacity to reach the shortage paths.
#pragma once

#include <cstddef>
#include <new>

namespace tev::heap {

// From start-up on a failing operator new ends the program (exit 203; see
// WatchAllocations in app/ending.h).  Within the life of a CheckedAllocations object it
// throws std::bad_alloc instead, for code that has a way out of its own
// (the parallel run falls back to the ordinary scan).  The setting is the
// process's: such a scope is kept short and holds no other thread's
// allocations.
class CheckedAllocations {
 public:
  CheckedAllocations() : previous_(std::set_new_handler(nullptr)) {}
  ~CheckedAllocations() { std::set_new_handler(previous_); }
  CheckedAllocations(const CheckedAllocations&) = delete;
  CheckedAllocations& operator=(const CheckedAllocations&) = delete;

 private:
  std::new_handler previous_;
};

inline constexpr std::size_t kUnlimited = 0x7FFFFFFF;

// Takes n bytes, or returns nullptr when they exceed the free capacity.
void* Allocate(std::size_t n);

// Gives back a block of n bytes taken with Allocate (nullptr is ignored).
void Release(void* block, std::size_t n);

// The size of the largest block that Allocate can still hand out.
std::size_t LargestFree();

// Counts n bytes kept by a store of its own (the trie arena) against the
// capacity; false, and nothing counted, when they do not fit.
bool Charge(std::size_t n);
void Refund(std::size_t n);

// Sets the total capacity (kUnlimited restores the default).  Bytes already
// taken stay counted.
void SetCapacity(std::size_t bytes);

}  // namespace tev::heap
