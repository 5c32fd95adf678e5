// Buffers for key material: memory is overwritten before it is given back, on every reallocation
// and at destruction. A vector rather than a string: a string keeps short contents inside itself,
// where no allocator sees them, and drops them without wiping.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::secret {

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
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
