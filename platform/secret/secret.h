// Buffers for key material: memory is overwritten before it is given back, on every reallocation
// and at destruction. A vector rather than a string: a string keeps short contents inside itself,
// where no allocator sees them, and drops them without wiping.
#pragma once

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::secret {
namespace internal {

// Buffers of this size and more (a key file of megabytes, its decoded body) are mapped on their
// own, in whole 2 MiB stretches that the kernel may back with huge pages. Filling them then takes
// a page fault per 2 MiB rather than per 4 KiB, and on some virtual machines those faults are most
// of the time spent.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline std::size_t MappedSize(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// bytes is at most half of what a ptrdiff_t holds.
inline void* MapLarge(std::size_t bytes) {
  const std::size_t size = MappedSize(bytes);
  // A huge page more than needed, to cut out a stretch that starts on a huge page.
  void* p =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) munmap(p, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
  // Only advice: without huge pages the buffer is in ordinary pages.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace internal

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n < internal::kHugePage / sizeof(T)) return std::allocator<T>().allocate(n);
    if (n > std::numeric_limits<std::ptrdiff_t>::max() / 2 / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(internal::MapLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    OPENSSL_cleanse(p, n * sizeof(T));
    if (n < internal::kHugePage / sizeof(T)) {
      std::allocator<T>().deallocate(p, n);
    } else {
      munmap(p, internal::MappedSize(n * sizeof(T)));
    }
  }

  // Growing without a value (resize(n), SecretBytes(n)) leaves the new elements unset, as for a
  // plain array: they are there to be written over, as by a read, and filling large buffers first
  // is wasted time. Give the value to have it: SecretBytes(n, 0).
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) {
    return true;
  }
};

// Bytes that may hold key material.
using SecretBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

inline SecretBytes ToSecret(std::string_view s) { return SecretBytes(s.begin(), s.end()); }

inline std::string_view View(const SecretBytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace platform::secret
