/*
 * Wraps malloc and free with a byte count, so that blocks and separately charged stores share one
 * capacity.
 */
#include "base/heap.h"

#include <cstdlib>

namespace tev::heap {
namespace {

std::size_t capacity = kUnlimited;
std::size_t used = 0;

}  // namespace

void* Allocate(std::size_t n) {
  if (!Charge(n)) return nullptr;
  void* block = std::malloc(n == 0 ? 1 : n);
  // The bytes were charged before malloc, so its failure must uncharge them.
  if (block == nullptr) Refund(n);
  return block;
}

void Release(void* block, std::size_t n) {
  if (block == nullptr) return;
  std::free(block);
  Refund(n);
}

std::size_t LargestFree() {
  if (capacity == kUnlimited) return kUnlimited;
  // A lowered capacity can lie below used, where the subtraction would wrap.
  return used >= capacity ? 0 : capacity - used;
}

bool Charge(std::size_t n) {
  if (capacity != kUnlimited && n > LargestFree()) return false;
  used += n;
  return true;
}

void Refund(std::size_t n) { used = n > used ? 0 : used - n; }

void SetCapacity(std::size_t bytes) { capacity = bytes; }

}  // namespace tev::heap
