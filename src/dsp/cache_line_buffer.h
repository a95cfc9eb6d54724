// Storage that starts on a cache line, so that no 32-byte access into it straddles two lines.
// The allocator's blocks would otherwise start 16 bytes past a page.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tirk {

template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};

  CacheLineAllocator() = default;
  template <typename U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
  }
  void deallocate(T* block, std::size_t) { ::operator delete(block, kAlignment); }

  friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

template <typename T>
using CacheLineBuffer = std::vector<T, CacheLineAllocator<T>>;

}  // namespace tirk
